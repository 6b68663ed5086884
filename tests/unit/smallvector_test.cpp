// The corner lists of faces: a vector whose first entries live in itself. Every operation
// must give what std::vector gives, across the step from the entries held in place to a
// block of their own and back (a copy or a move of either kind).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/smallvector.h"

using moriva::SmallVector;

namespace {

using Small = SmallVector<int32_t, 4>;

// The entries are compared twice, by operator== and through a vector built from begin() and end(),
// so a fault in one path cannot hide behind the other. The text in what names the case and stage
// on failure.
void expectSame(const Small& s, const std::vector<int32_t>& v, const std::string& what) {
    EXPECT_EQ(s.size(), v.size()) << what;
    EXPECT_EQ(s.empty(), v.empty()) << what;
    EXPECT_TRUE(s == v) << what;
    EXPECT_EQ(std::vector<int32_t>(s.begin(), s.end()), v) << what;
    EXPECT_GE(s.capacity(), s.size()) << what;
}

}  // namespace

TEST(SmallVector, DoesWhatAStdVectorDoesInPlaceAndOnTheHeap) {
    // Each case does the same to both; sizes run over the four held in place.
    struct Case {
        const char* name;
        // std::function lets lambdas of different types share one table.
        std::function<void(Small&)> small;
        std::function<void(std::vector<int32_t>&)> vector;
    };
    const auto pushes = [](int n) {
        // Both lambdas capture n by value because they are run from the table long after this call
        // has returned. For n = 5 each appends 0, 3, 6, 9, 12.
        return std::make_pair([n](Small& s) { for (int i = 0; i < n; ++i) s.push_back(i * 3); },
                              [n](std::vector<int32_t>& v) { for (int i = 0; i < n; ++i) v.push_back(i * 3); });
    };
    std::vector<Case> cases;
    // Four fills the room in place exactly; five is the first count that needs a block.
    for (const int n : {0, 1, 4, 5, 9, 100}) {
        const auto [s, v] = pushes(n);
        cases.push_back({"push_back", s, v});
    }
    cases.push_back({"list of three", [](Small& s) { s = {1, 2, 3}; }, [](std::vector<int32_t>& v) { v = {1, 2, 3}; }});
    cases.push_back({"list of six", [](Small& s) { s = {1, 2, 3, 4, 5, 6}; },
                     [](std::vector<int32_t>& v) { v = {1, 2, 3, 4, 5, 6}; }});
    cases.push_back({"from a vector", [](Small& s) { s = std::vector<int32_t>{7, 8, 9, 10, 11}; },
                     [](std::vector<int32_t>& v) { v = {7, 8, 9, 10, 11}; }});
    // The list is full at four, so this push must find new room while its argument is an entry of
    // the list itself; the fifth entry must still be 1.
    cases.push_back({"push back its own entry", [](Small& s) { s = {1, 2, 3, 4}; s.push_back(s[0]); },
                     [](std::vector<int32_t>& v) { v = {1, 2, 3, 4, 1}; }});
    cases.push_back({"clear after growing", [](Small& s) { s = {1, 2, 3, 4, 5}; s.clear(); s.push_back(6); },
                     [](std::vector<int32_t>& v) { v = {6}; }});
    // Six 2s are cut to three, then two zeros are added: 2, 2, 2, 0, 0. Old 2s beyond the cut must
    // not reappear.
    cases.push_back({"resize up and down", [](Small& s) { s.resize(6, 2); s.resize(3); s.resize(5); },
                     [](std::vector<int32_t>& v) { v.resize(6, 2); v.resize(3); v.resize(5); }});
    cases.push_back({"assign", [](Small& s) { s = {9}; s.assign(7, 4); }, [](std::vector<int32_t>& v) { v.assign(7, 4); }});
    cases.push_back({"reserve keeps", [](Small& s) { s = {1, 2}; s.reserve(50); s.push_back(3); },
                     [](std::vector<int32_t>& v) { v = {1, 2, 3}; }});
    cases.push_back({"pop_back", [](Small& s) { s = {1, 2, 3, 4, 5}; s.pop_back(); s.pop_back(); },
                     [](std::vector<int32_t>& v) { v = {1, 2, 3}; }});

    for (const Case& c : cases) {
        Small s;
        std::vector<int32_t> v;
        c.small(s);
        c.vector(v);
        expectSame(s, v, c.name);
        // Copies and moves of it, into empty lists and over lists of either kind.
        for (const Small& over : {Small{}, Small{5, 6}, Small{1, 2, 3, 4, 5, 6, 7}}) {
            // The target starts with none, two or seven entries, so assignment meets an empty
            // list, one in place and one on a block.
            Small copied = over;
            copied = s;
            expectSame(copied, v, std::string(c.name) + ", copied over");
            Small moved = over;
            // Moving from a copy leaves s intact for the next round.
            Small source = s;
            moved = std::move(source);
            expectSame(moved, v, std::string(c.name) + ", moved over");
            // Entries held in place cannot be handed over by pointer, yet the source must end up
            // empty for them too.
            EXPECT_TRUE(source.empty()) << c.name;
            source.push_back(1);  // a moved-from list takes entries again
            expectSame(source, {1}, std::string(c.name) + ", reused");
        }
        const Small constructed(s);
        expectSame(constructed, v, std::string(c.name) + ", copy-constructed");
        // Without std::move the temporary would be constructed directly as taken, and the move
        // constructor would not run.
        Small taken(std::move(Small(s)));
        expectSame(taken, v, std::string(c.name) + ", move-constructed");
    }
}

TEST(SmallVector, AtChecksAndEntriesOfOtherKindsKeepTheirBytes) {
    Small s = {1, 2, 3, 4, 5};
    EXPECT_EQ(s.at(4), 5);
    EXPECT_THROW(s.at(5), std::out_of_range);
    EXPECT_EQ(s.front(), 1);
    EXPECT_EQ(s.back(), 5);
    s.clear();
    // The bound is the size, not the room: after clear() even index 0 throws.
    EXPECT_THROW(s.at(0), std::out_of_range);

    struct Pair {
        float x, y;
    };
    SmallVector<Pair, 4> pairs;
    // Nine entries of two floats go past the four in place. The values, such as 1.5 and -3 for i =
    // 3, are exact in a float, so plain equality works below.
    for (int i = 0; i < 9; ++i) pairs.push_back({static_cast<float>(i) * 0.5f, -static_cast<float>(i)});
    const SmallVector<Pair, 4> copy = pairs;
    ASSERT_EQ(copy.size(), 9u);
    for (size_t i = 0; i < copy.size(); ++i) {
        EXPECT_EQ(copy[i].x, static_cast<float>(i) * 0.5f);
        EXPECT_EQ(copy[i].y, -static_cast<float>(i));
    }
}
