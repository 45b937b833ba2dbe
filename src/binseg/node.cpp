// Split records: plain values ordered by their cost change alone.
#include <tavrik.h>

Node::Node() : position(0), delta(0.0), segStart(0), segEnd(0) {}

Node::Node(int position, double delta, int segStart, int segEnd)
    : position(position), delta(delta), segStart(segStart), segEnd(segEnd) {}

// The built-in comparisons already give false whenever a NaN is involved,
// which is the behaviour the heap's tie and NaN rules are written against.
bool Node::operator<(const Node &other) const { return delta < other.delta; }

bool Node::operator<=(const Node &other) const { return delta <= other.delta; }

Node Node::operator=(const Node &other) {
    position = other.position;
    delta = other.delta;
    segStart = other.segStart;
    segEnd = other.segEnd;
    return *this;
}

void Swap(Node &a, Node &b) {
    const Node kept(a);
    a = b;
    b = kept;
}
