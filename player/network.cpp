/*
 * Stores nodes and parent links in two independent arrays, so linking does not add a node and
 * unlinking does not drop one; only remove changes both.
 */
#include "network.h"

#include <algorithm>

namespace player {

bool Network::contains(const NodePtr& node) const {
    return std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

void Network::add(NodePtr node) {
    nodes_.push_back(std::move(node));
    ++additions_;
}

NodePtr Network::parent(const NodePtr& node) const {
    for (const Link& l : links_)
        if (l.to == node) return l.from;
    return nullptr;
}

void Network::link(NodePtr from, NodePtr to) { links_.push_back(Link{std::move(from), std::move(to)}); }

void Network::unlink(const NodePtr& from, const NodePtr& to) {
    const Link probe{from, to};
    std::erase(links_, probe);
}

// Climbs one parent at a time; a node without a parent is its own root. The links above the node
// must be free of cycles, or the climb would not end.
NodePtr Network::rootOf(NodePtr node) const {
    while (NodePtr p = parent(node)) node = std::move(p);
    return node;
}

int Network::forEach(const std::function<int(const NodePtr&)>& visitor) const {
    // The loop walks nodes_ itself, so the visitor must not add or remove nodes.
    for (const NodePtr& n : nodes_)
        if (const int r = visitor(n)) return r;
    return 0;
}

void Network::remove(const NodePtr& node) {
    const NodePtr keep = node;  // the caller's reference may point into the arrays
    std::erase(nodes_, keep);
    std::erase_if(links_, [&](const Link& l) { return l.involves(keep); });
}

std::vector<NodePtr> Network::children(const NodePtr& node) const {
    std::vector<NodePtr> result;
    for (const Link& l : links_)
        if (l.from == node) result.push_back(l.to);
    return result;
}

}  // namespace player
