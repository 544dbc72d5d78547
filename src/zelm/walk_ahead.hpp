#pragma once
// The writer's walks over records that lie anywhere in memory: objects in the order in which the cells
// list them, record offsets named by index, the nodes of a tree. A record waits first on its object
// and then on what the object points to (label text, vertices); walkAhead asks for both ahead of the
// writer, so that the loops that write records hold no prefetches of their own.

#include <cstddef>
#include <iterator>
#include <span>
#include <type_traits>

namespace zelm::detail {

// What is asked for this many items ahead (near), and what twice as far (far).
inline constexpr std::size_t kFetchAhead = 16;

// A prefetch has no effect that the compiler sees: a helper left out of line would count as a
// function without effects, and its calls would be dropped. Hence always inlined, the lookaheads of
// walkAhead too: they are function objects whose call operators are marked so (a lambda may be left
// out of line, and its prefetches dropped with it).
#if defined(__GNUC__) || defined(__clang__)
#define ZELM_FETCH_HELPER [[gnu::always_inline]] inline
#else
#define ZELM_FETCH_HELPER inline
#endif

ZELM_FETCH_HELPER void fetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Both ends of an object, which may straddle two cache lines.
template <class Object>
ZELM_FETCH_HELPER void fetchObject(const Object& object) {
    fetch(&object);
    fetch(reinterpret_cast<const char*>(&object) + sizeof(Object) - 1);
}

// No lookahead at that distance.
struct NoFetch {
    template <class T>
    ZELM_FETCH_HELPER void operator()(const T&) const {}
};

// Calls f(item) for the items [first, last) of a sequence that goes on to `end`, in order. Before
// each, near(item) is called for the item kFetchAhead places ahead and far(item) for the one twice as
// far, also past `last` where the sequence goes on (the next walk continues there), never at or past
// `end`. A sequence without random access (a tree) is looked ahead by an iterator of its own, near
// only.
template <class It, class Near, class Far, class F>
ZELM_FETCH_HELPER void walkAhead(It first, It last, It end, Near&& near, Far&& far, F&& f) {
    if constexpr (std::random_access_iterator<It>) {
        const auto n = std::size_t(last - first);
        const auto rest = std::size_t(end - first);
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 2 * kFetchAhead < rest) far(first[std::ptrdiff_t(i + 2 * kFetchAhead)]);
            if (i + kFetchAhead < rest) near(first[std::ptrdiff_t(i + kFetchAhead)]);
            f(first[std::ptrdiff_t(i)]);
        }
    } else {
        static_assert(std::is_same_v<std::decay_t<Far>, NoFetch>, "a tree is looked ahead near only");
        It ahead = first;
        for (std::size_t k = 0; k < kFetchAhead && ahead != end; ++k) ++ahead;
        for (; first != last; ++first) {
            if (ahead != end) near(*ahead++);
            f(*first);
        }
    }
}

// The same over a whole sequence.
template <class Sequence, class Near, class Far, class F>
ZELM_FETCH_HELPER void walkAhead(const Sequence& all, Near&& near, Far&& far, F&& f) {
    walkAhead(std::begin(all), std::end(all), std::end(all), near, far, f);
}

// The same over `part`, a stretch of the array `all` (one cell's ids among its level's). An empty part
// may point nowhere (a kind the cell does not list), so its place in `all` is not computed.
template <class T, class Near, class Far, class F>
ZELM_FETCH_HELPER void walkAhead(std::span<const T> all, std::span<const T> part, Near&& near, Far&& far, F&& f) {
    if (part.empty()) return;
    const auto first = all.begin() + (part.data() - all.data());
    walkAhead(first, first + std::ptrdiff_t(part.size()), all.end(), near, far, f);
}

}  // namespace zelm::detail
