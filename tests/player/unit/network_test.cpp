/*
 * Checks a graph of shared nodes and directed links: the order links are kept in, how a parent and
 * a root are found from them, and what removing a node takes with it. The tests that need links
 * start from the same three unlinked nodes and add their own. The last one works on a bare
 * network, to show that membership alone keeps a node alive.
 */
#include <gtest/gtest.h>

#include "network.h"

using namespace player;

namespace {

// The nodes go in as a, b, c, and the expected results of nodes() and forEach rely on that order.
struct Graph {
    Network net;
    NodePtr a = std::make_shared<Node>(), b = std::make_shared<Node>(), c = std::make_shared<Node>();
    Graph() {
        net.add(a);
        net.add(b);
        net.add(c);
    }
};

}  // namespace

TEST(Network, LinksAndQueries) {
    Graph g;
    g.net.link(g.a, g.c);
    g.net.link(g.a, g.b);
    // Children come in the order they were linked, c before b, not in the order the nodes were
    // added.
    EXPECT_EQ(g.net.children(g.a), (std::vector<NodePtr>{g.c, g.b}));
    EXPECT_EQ(g.net.parent(g.b), g.a);
    EXPECT_EQ(g.net.parent(g.a), nullptr);
    EXPECT_EQ(g.net.rootOf(g.c), g.a);
    EXPECT_EQ(g.net.rootOf(g.a), g.a);
    EXPECT_TRUE(g.net.contains(g.b));
    EXPECT_FALSE(g.net.contains(std::make_shared<Node>()));
}

TEST(Network, ParentOfANodeWithTwoIncomingLinksIsTheEarlierOne) {
    Graph g;
    g.net.link(g.b, g.c);
    g.net.link(g.a, g.c);
    EXPECT_EQ(g.net.parent(g.c), g.b);
}

TEST(Network, UnlinkRemovesEveryEqualLinkAndKeepsTheOrder) {
    Graph g;
    g.net.link(g.a, g.b);
    g.net.link(g.a, g.c);
    g.net.link(g.a, g.b);
    // The link from a to b was made twice, and one call takes out both, so one of three links is
    // left.
    g.net.unlink(g.a, g.b);
    ASSERT_EQ(g.net.links().size(), 1u);
    EXPECT_EQ(g.net.links()[0], (Link{g.a, g.c}));
    g.net.unlink(g.c, g.a);  // no such link: nothing happens
    EXPECT_EQ(g.net.links().size(), 1u);
}

TEST(Network, RemoveDropsTheNodeAndItsLinks) {
    Graph g;
    g.net.link(g.a, g.b);
    g.net.link(g.b, g.c);
    g.net.remove(g.b);
    EXPECT_EQ(g.net.nodes(), (std::vector<NodePtr>{g.a, g.c}));
    EXPECT_TRUE(g.net.links().empty());
    // With b gone, c has no incoming link and is its own root.
    EXPECT_EQ(g.net.rootOf(g.c), g.c);
    // Removing through a reference into the network's own array is safe.
    g.net.remove(g.net.nodes().front());
    EXPECT_EQ(g.net.nodes(), (std::vector<NodePtr>{g.c}));
}

TEST(Network, IterationStopsAtTheFirstNonZeroResult) {
    Graph g;
    std::vector<NodePtr> seen;
    EXPECT_EQ(g.net.forEach([&](const NodePtr& n) {
        seen.push_back(n);
        return n == g.b ? 7 : 0;
    }), 7);
    EXPECT_EQ(seen, (std::vector<NodePtr>{g.a, g.b}));
    EXPECT_EQ(g.net.forEach([](const NodePtr&) { return 0; }), 0);
}

TEST(Network, NodesLiveWhileTheNetworkHoldsThem) {
    Network net;
    std::weak_ptr<Node> watch;
    {
        auto n = std::make_shared<Node>();
        watch = n;
        net.add(n);
    }
    EXPECT_FALSE(watch.expired());
    // The pointer from lock() is a temporary that ends with this statement, so it can't keep the
    // node alive for the check below.
    net.remove(watch.lock());
    EXPECT_TRUE(watch.expired());
}
