#pragma once
// Emptying a container so that its memory goes back at once. Assigning {} does not do it: a vector
// or string keeps its room and a hash table its buckets, which a stage that frees what the one before
// made would then hold to the end of the conversion.

namespace zelm {

template <class Container>
void release(Container& c) {
    Container().swap(c);
}

}  // namespace zelm
