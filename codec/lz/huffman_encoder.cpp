#include "codec/lz/huffman_encoder.h"

#include <algorithm>
#include <queue>

namespace zup {

namespace {

struct Node {
    uint64_t weight;
    int left;   // child index, or -1 for a leaf
    int right;
    int symbol;
};

}  // namespace

std::vector<uint8_t> build_code_lengths(const uint32_t* freqs, int count, int max_length) {
    std::vector<uint8_t> lengths(size_t(count), 0);
    std::vector<Node> nodes;
    nodes.reserve(size_t(count) * 2);
    // Min-heap of (weight, tie-break, node); the tie-break keeps trees shallow and the
    // result independent of the heap implementation.
    using Entry = std::pair<std::pair<uint64_t, int>, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (int i = 0; i < count; ++i) {
        if (freqs[i] == 0) continue;
        nodes.push_back({freqs[i], -1, -1, i});
        heap.push({{freqs[i], 0}, int(nodes.size()) - 1});
    }
    if (nodes.empty()) return lengths;
    if (nodes.size() == 1) {
        lengths[size_t(nodes[0].symbol)] = 1;
        return lengths;
    }
    while (heap.size() > 1) {
        const Entry a = heap.top();
        heap.pop();
        const Entry b = heap.top();
        heap.pop();
        const int depth = std::max(a.first.second, b.first.second) + 1;
        nodes.push_back({a.first.first + b.first.first, a.second, b.second, -1});
        heap.push({{a.first.first + b.first.first, depth}, int(nodes.size()) - 1});
    }
    // Depths by an explicit walk from the root.
    std::vector<std::pair<int, int>> stack{{int(nodes.size()) - 1, 0}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        if (nodes[size_t(n)].left < 0) {
            lengths[size_t(nodes[size_t(n)].symbol)] = uint8_t(std::min(d, 255));
        } else {
            stack.push_back({nodes[size_t(n)].left, d + 1});
            stack.push_back({nodes[size_t(n)].right, d + 1});
        }
    }
    // Limit the lengths: clamp, then lengthen the deepest codes that still have room until
    // the Kraft sum fits again, then hand any slack back to the most frequent symbols.
    const uint64_t one = uint64_t(1) << max_length;
    uint64_t kraft = 0;
    bool clamped = false;
    for (auto& l : lengths) {
        if (l == 0) continue;
        if (l > max_length) {
            l = uint8_t(max_length);
            clamped = true;
        }
        kraft += one >> l;
    }
    if (!clamped) return lengths;
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        if (lengths[size_t(i)] != 0) order.push_back(i);
    // Least frequent first: they are lengthened first.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return freqs[a] < freqs[b]; });
    while (kraft > one) {
        int best = -1;
        for (int s : order) {
            if (lengths[size_t(s)] < max_length &&
                (best < 0 || lengths[size_t(s)] > lengths[size_t(best)]))
                best = s;
        }
        kraft -= one >> lengths[size_t(best)];
        lengths[size_t(best)]++;
        kraft += one >> lengths[size_t(best)];
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        uint8_t& l = lengths[size_t(*it)];
        while (l > 1 && kraft + (one >> l) <= one) {
            kraft += one >> l;  // shortening doubles the symbol's share
            --l;
        }
    }
    return lengths;
}

std::vector<uint16_t> build_canonical_codes(const uint8_t* lengths, int count) {
    int per_length[kMaxCodeLength + 1] = {};
    for (int i = 0; i < count; ++i) per_length[lengths[i] & 15]++;
    per_length[0] = 0;
    uint32_t next[kMaxCodeLength + 2] = {};
    uint32_t code = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
        code = (code + uint32_t(per_length[l - 1])) << 1;
        next[l] = code;
    }
    std::vector<uint16_t> codes(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const int l = lengths[i] & 15;
        if (l != 0) codes[size_t(i)] = uint16_t(next[l]++);
    }
    return codes;
}

}  // namespace zup
