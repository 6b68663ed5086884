// The graph every on-screen control hangs in: nodes, and links from a parent to a child.
//
// The network holds the nodes: a control lives as long as its node is in the network or
// anything else still refers to it. Every query is a linear scan; the graph holds a few
// hundred nodes at most. The network itself takes no lock: the control tree serialises the
// scenario thread's changes with the window thread's walks (see control.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace player {

// An object with identity; equality everywhere in the graph is identity.
class Node : public std::enable_shared_from_this<Node> {
public:
    virtual ~Node() = default;
};

using NodePtr = std::shared_ptr<Node>;

struct Link {
    NodePtr from;  // the parent
    NodePtr to;    // the child

    bool operator==(const Link& other) const { return from == other.from && to == other.to; }
    bool involves(const NodePtr& node) const { return from == node || to == node; }
};

class Network {
public:
    bool contains(const NodePtr& node) const;
    void add(NodePtr node);  // no test for duplicates
    NodePtr parent(const NodePtr& node) const;  // from of the first link to node, or null
    void link(NodePtr from, NodePtr to);        // no test for duplicates or cycles
    void unlink(const NodePtr& from, const NodePtr& to);  // removes every such link
    NodePtr rootOf(NodePtr node) const;
    // Calls the visitor with each node in insertion order; the first non-zero result stops
    // the walk and is returned.
    int forEach(const std::function<int(const NodePtr&)>& visitor) const;
    void remove(const NodePtr& node);  // the node and every link that involves it
    std::vector<NodePtr> children(const NodePtr& node) const;

    const std::vector<NodePtr>& nodes() const { return nodes_; }
    const std::vector<Link>& links() const { return links_; }
    // How many nodes were ever added: whoever keeps an order of the nodes knows from it
    // whether new ones have joined since.
    uint64_t additions() const { return additions_; }

private:
    std::vector<NodePtr> nodes_;
    std::vector<Link> links_;
    uint64_t additions_ = 0;
};

}  // namespace player
