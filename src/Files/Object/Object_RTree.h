// Guttman's R-tree with the quadratic split over 2D rectangles, nodes drawn
// from a pooled free list. The collision index keeps one per collision
// space. Main thread only.
//
// A search may call back into code that changes the tree. Inserts and
// structural removals are refused while a search runs (the caller retries
// later); a removal during a search only blanks the entry's data, and the
// blanked entries are taken out when the outermost search ends, so a search
// never walks a freed node or hands out a removed entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

template <class DATA, class ELEM, class ELEMREAL, int MAXNODES, int MINNODES>
class RTree {
    static_assert(MAXNODES > MINNODES && MINNODES > 0);

public:
    struct Rect {
        ELEM min[2];
        ELEM max[2];
    };
    struct Node;
    struct Branch {
        Rect rect;
        Node* child;
        DATA data;
    };
    struct Node {
        int32_t count;
        int32_t level;  // 0 leaf; -1 just taken from the pool
        Branch branches[MAXNODES];
        bool IsLeaf() const { return level == 0; }
    };
    using Callback = bool (*)(DATA data, void* context);

    explicit RTree(int32_t nodesPerBlock = 1024) : m_nodesPerBlock(nodesPerBlock > 0 ? nodesPerBlock : 1024)
    {
        m_root = AllocateNode();
        m_root->level = 0;
    }
    virtual ~RTree()
    {
        for (Node* block : m_blocks)
            ::operator delete(block);
    }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    // Empty again as if new, keeping the first block of nodes for reuse.
    void Clear()
    {
        while (m_blocks.size() > 1) {
            ::operator delete(m_blocks.back());
            m_blocks.pop_back();
        }
        m_usedInLast = 0;
        m_freeList = nullptr;
        m_inUse = 0;
        m_blanked = 0;
        m_split = SplitState{};
        m_root = AllocateNode();
        m_root->level = 0;
    }

    // Enters a leaf entry; callers pass min <= max. Refused (false) during a
    // search.
    bool AddEntry(const ELEM min[2], const ELEM max[2], const DATA& data)
    {
        if (m_searching)
            return false;
        Branch branch;
        branch.rect = MakeRect(min, max);
        branch.child = nullptr;
        branch.data = data;
        InsertAtLevel(branch, 0);
        return true;
    }

    // True when the data was not found under rect. During a search the entry
    // is only blanked (see above).
    bool RemoveEntry(const Rect& rect, const DATA& data)
    {
        if (m_searching)
            return !BlankEntry(m_root, rect, data);
        Node* orphans[kMaxOrphans];
        int32_t orphanCount = 0;
        if (!RemoveFromNode(rect, data, m_root, orphans, orphanCount))
            return true;
        // Most recently pushed first.
        while (orphanCount > 0) {
            Node* orphan = orphans[--orphanCount];
            for (int32_t i = 0; i < orphan->count; ++i)
                InsertAtLevel(orphan->branches[i], orphan->level);
            ReleaseNode(orphan);
        }
        if (m_root->level > 0 && m_root->count == 1) {
            Node* child = m_root->branches[0].child;
            ReleaseNode(m_root);
            m_root = child;
        }
        return false;
    }

    // Number of overlapping leaf entries; the callback (may be null) gets
    // each one's data and returns false to end the search.
    int32_t Search(const ELEM min[2], const ELEM max[2], Callback callback, void* context)
    {
        const Rect rect = MakeRect(min, max);
        int32_t found = 0;
        SearchGuard guard(this);
        SearchNode(m_root, rect, found, callback, context);
        return found;
    }

    // Searches nest; the tree is held while any runs. The guard releases it
    // also when a script error unwinds through a callback.
    class SearchGuard {
    public:
        explicit SearchGuard(RTree* tree) : m_tree(tree) { ++m_tree->m_searching; }
        ~SearchGuard()
        {
            if (--m_tree->m_searching == 0 && m_tree->m_blanked)
                m_tree->PurgeBlanked();
        }
        SearchGuard(const SearchGuard&) = delete;
        SearchGuard& operator=(const SearchGuard&) = delete;

    private:
        RTree* m_tree;
    };

    bool IsSearching() const { return m_searching > 0; }
    int32_t SearchDepth() const { return m_searching; }
    const Node* Root() const { return m_root; }
    // The cover of the root's branches (every leaf lies inside it).
    Rect RootCover() const { return CoverOfNode(m_root); }
    bool IsEmpty() const { return m_root->count == 0; }
    // Nodes handed out and not returned (tests: a drained tree holds one).
    int32_t NodesInUse() const { return m_inUse; }

    static Rect MakeRect(const ELEM min[2], const ELEM max[2])
    {
        Rect r;
        r.min[0] = min[0];
        r.min[1] = min[1];
        r.max[0] = max[0];
        r.max[1] = max[1];
        return r;
    }
    static bool Overlap(const Rect& a, const Rect& b)
    {
        return !(a.min[0] > b.max[0] || b.min[0] > a.max[0] || a.min[1] > b.max[1] || b.min[1] > a.max[1]);
    }
    static ELEMREAL Area(const Rect& r)
    {
        return (ELEMREAL(r.max[0]) - ELEMREAL(r.min[0])) * (ELEMREAL(r.max[1]) - ELEMREAL(r.min[1]));
    }
    static Rect Combine(const Rect& a, const Rect& b)
    {
        Rect r;
        for (int k = 0; k < 2; ++k) {
            r.min[k] = a.min[k] < b.min[k] ? a.min[k] : b.min[k];
            r.max[k] = a.max[k] > b.max[k] ? a.max[k] : b.max[k];
        }
        return r;
    }

    // The split's working record, kept for tests that check a split.
    struct SplitState {
        int32_t group[MAXNODES + 1];
        int32_t total;
        int32_t minFill;
        int32_t count[2];
        Rect cover[2];
        ELEMREAL area[2];
        Branch buffer[MAXNODES + 1];
        int32_t bufferCount;
        Rect coverAll;
        ELEMREAL coverAllArea;
    };
    const SplitState& LastSplit() const { return m_split; }

private:
    // Removal orphans at most one node per level; 2^32 entries need fewer.
    static constexpr int32_t kMaxOrphans = 64;

    Node* AllocateNode()
    {
        Node* node;
        if (m_freeList) {
            node = m_freeList;
            std::memcpy(&m_freeList, static_cast<void*>(node), sizeof(Node*));
        } else {
            if (m_blocks.empty() || m_usedInLast == m_nodesPerBlock) {
                m_blocks.push_back(static_cast<Node*>(::operator new(sizeof(Node) * size_t(m_nodesPerBlock))));
                m_usedInLast = 0;
            }
            node = m_blocks.back() + m_usedInLast++;
        }
        node->count = 0;
        node->level = -1;
        ++m_inUse;
        return node;
    }
    void ReleaseNode(Node* node)
    {
        std::memcpy(static_cast<void*>(node), &m_freeList, sizeof(Node*));
        m_freeList = node;
        --m_inUse;
    }

    void InsertAtLevel(const Branch& branch, int32_t level)
    {
        Node* sibling = nullptr;
        if (!InsertIntoNode(branch, m_root, level, sibling))
            return;
        Node* root = AllocateNode();
        root->level = m_root->level + 1;
        Branch b;
        b.data = DATA();
        b.rect = CoverOfNode(m_root);
        b.child = m_root;
        AddBranch(b, root, sibling);
        b.rect = CoverOfNode(sibling);
        b.child = sibling;
        AddBranch(b, root, sibling);
        m_root = root;
    }

    // True when node was split; the new sibling comes back in sibling.
    bool InsertIntoNode(const Branch& branch, Node* node, int32_t level, Node*& sibling)
    {
        if (node->level > level) {
            const int32_t index = BestChildFor(branch.rect, node);
            Node* childSibling = nullptr;
            if (!InsertIntoNode(branch, node->branches[index].child, level, childSibling)) {
                node->branches[index].rect = Combine(branch.rect, node->branches[index].rect);
                return false;
            }
            node->branches[index].rect = CoverOfNode(node->branches[index].child);
            Branch b;
            b.data = DATA();
            b.rect = CoverOfNode(childSibling);
            b.child = childSibling;
            return AddBranch(b, node, sibling);
        }
        return AddBranch(branch, node, sibling);
    }

    bool AddBranch(const Branch& branch, Node* node, Node*& sibling)
    {
        if (node->count < MAXNODES) {
            node->branches[node->count++] = branch;
            return false;
        }
        SplitFullNode(node, branch, sibling);
        return true;
    }

    static int32_t BestChildFor(const Rect& rect, const Node* node)
    {
        int32_t best = 0;
        ELEMREAL bestIncrease = 0;
        ELEMREAL bestArea = 0;
        for (int32_t i = 0; i < node->count; ++i) {
            const Rect& r = node->branches[i].rect;
            const ELEMREAL area = Area(r);
            const ELEMREAL increase = Area(Combine(rect, r)) - area;
            if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                best = i;
                bestIncrease = increase;
                bestArea = area;
            }
        }
        return best;
    }

    static Rect CoverOfNode(const Node* node)
    {
        Rect r = node->count > 0 ? node->branches[0].rect : Rect{{0, 0}, {0, 0}};
        for (int32_t i = 1; i < node->count; ++i)
            r = Combine(r, node->branches[i].rect);
        return r;
    }

    void SplitFullNode(Node* node, const Branch& branch, Node*& sibling)
    {
        SplitState& s = m_split;
        for (int32_t i = 0; i < MAXNODES; ++i)
            s.buffer[i] = node->branches[i];
        s.buffer[MAXNODES] = branch;
        s.bufferCount = MAXNODES + 1;
        s.coverAll = s.buffer[0].rect;
        for (int32_t i = 1; i < s.bufferCount; ++i)
            s.coverAll = Combine(s.coverAll, s.buffer[i].rect);
        s.coverAllArea = Area(s.coverAll);

        s.total = s.bufferCount;
        s.minFill = MINNODES;
        s.count[0] = s.count[1] = 0;
        s.area[0] = s.area[1] = 0;
        for (int32_t i = 0; i < s.total; ++i)
            s.group[i] = -1;

        SeedGroups(s);
        DistributeEntries(s);

        const int32_t level = node->level;
        sibling = AllocateNode();
        sibling->level = level;
        node->count = 0;
        for (int32_t i = 0; i < s.total; ++i) {
            Node* target = s.group[i] == 0 ? node : sibling;
            target->branches[target->count++] = s.buffer[i];
        }
    }

    static void Assign(SplitState& s, int32_t index, int32_t group)
    {
        s.group[index] = group;
        if (s.count[group] == 0)
            s.cover[group] = s.buffer[index].rect;
        else
            s.cover[group] = Combine(s.buffer[index].rect, s.cover[group]);
        s.area[group] = Area(s.cover[group]);
        ++s.count[group];
    }

    static void SeedGroups(SplitState& s)
    {
        ELEMREAL areas[MAXNODES + 1];
        for (int32_t i = 0; i < s.total; ++i)
            areas[i] = Area(s.buffer[i].rect);
        ELEMREAL worst = -s.coverAllArea - 1;
        int32_t seed0 = 0, seed1 = 1;
        bool taken = false;
        for (int32_t a = 0; a < s.total - 1; ++a) {
            for (int32_t b = a + 1; b < s.total; ++b) {
                const ELEMREAL waste = Area(Combine(s.buffer[a].rect, s.buffer[b].rect)) - areas[a] - areas[b];
                if (waste > worst || (waste == worst && !taken)) {
                    worst = waste;
                    seed0 = a;
                    seed1 = b;
                    taken = true;
                }
            }
        }
        Assign(s, seed0, 0);
        Assign(s, seed1, 1);
    }

    static void DistributeEntries(SplitState& s)
    {
        const int32_t limit = s.total - s.minFill;
        while (s.count[0] + s.count[1] < s.total && s.count[0] < limit && s.count[1] < limit) {
            ELEMREAL biggest = -1;
            int32_t chosen = -1;
            int32_t chosenGroup = 0;
            for (int32_t i = 0; i < s.total; ++i) {
                if (s.group[i] != -1)
                    continue;
                const Rect& r = s.buffer[i].rect;
                const ELEMREAL growth0 = Area(Combine(r, s.cover[0])) - s.area[0];
                const ELEMREAL growth1 = Area(Combine(r, s.cover[1])) - s.area[1];
                ELEMREAL diff = growth1 - growth0;
                int32_t group = 0;
                if (diff < 0) {
                    group = 1;
                    diff = -diff;
                }
                if (chosen < 0 || diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = group;
                } else if (diff == biggest && s.count[group] < s.count[chosenGroup]) {
                    chosen = i;
                    chosenGroup = group;
                }
            }
            Assign(s, chosen, chosenGroup);
        }
        if (s.count[0] + s.count[1] < s.total) {
            const int32_t rest = s.count[0] >= limit ? 1 : 0;
            for (int32_t i = 0; i < s.total; ++i)
                if (s.group[i] == -1)
                    Assign(s, i, rest);
        }
    }

    // True when found. Leaves compare data only; internal nodes descend into
    // branches overlapping rect.
    bool RemoveFromNode(const Rect& rect, const DATA& data, Node* node, Node** orphans, int32_t& orphanCount)
    {
        if (node->IsLeaf()) {
            for (int32_t i = 0; i < node->count; ++i) {
                if (node->branches[i].data == data) {
                    node->branches[i] = node->branches[--node->count];
                    return true;
                }
            }
            return false;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            if (!Overlap(rect, node->branches[i].rect))
                continue;
            Node* child = node->branches[i].child;
            if (!RemoveFromNode(rect, data, child, orphans, orphanCount))
                continue;
            if (child->count >= MINNODES) {
                node->branches[i].rect = CoverOfNode(child);
            } else {
                if (orphanCount < kMaxOrphans)
                    orphans[orphanCount++] = child;
                node->branches[i] = node->branches[--node->count];
            }
            return true;
        }
        return false;
    }

    bool SearchNode(const Node* node, const Rect& rect, int32_t& found, Callback callback, void* context)
    {
        if (!node->IsLeaf()) {
            for (int32_t i = 0; i < node->count; ++i)
                if (Overlap(rect, node->branches[i].rect) &&
                    !SearchNode(node->branches[i].child, rect, found, callback, context))
                    return false;
            return true;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            const Branch& b = node->branches[i];
            if (m_blanked && b.data == DATA())
                continue;
            if (!Overlap(rect, b.rect))
                continue;
            ++found;
            if (callback && !callback(b.data, context))
                return false;
        }
        return true;
    }

    bool BlankEntry(Node* node, const Rect& rect, const DATA& data)
    {
        if (node->IsLeaf()) {
            for (int32_t i = 0; i < node->count; ++i) {
                if (node->branches[i].data == data) {
                    node->branches[i].data = DATA();
                    ++m_blanked;
                    return true;
                }
            }
            return false;
        }
        for (int32_t i = 0; i < node->count; ++i)
            if (Overlap(rect, node->branches[i].rect) && BlankEntry(node->branches[i].child, rect, data))
                return true;
        return false;
    }

    void PurgeBlanked()
    {
        while (m_blanked > 0) {
            --m_blanked;
            if (m_root->count == 0 || RemoveEntry(CoverOfNode(m_root), DATA()))
                break;
        }
        m_blanked = 0;
    }

    int32_t m_searching = 0;
    int32_t m_blanked = 0;
    int32_t m_nodesPerBlock;
    std::vector<Node*> m_blocks;
    int32_t m_usedInLast = 0;
    Node* m_freeList = nullptr;
    int32_t m_inUse = 0;
    Node* m_root;
    SplitState m_split{};
};
