/*
 * Keeps label references in slots that must be dimensioned before slot can store into them or
 * UBound can answer.
 */
#include "LabelArray.h"

#include "Error.h"

#include <string>

namespace platform {

void LabelArray::RedimPreserve(int upperBound) {
    if (upperBound < 0)
        throw Error("subscript out of range: upper bound " + std::to_string(upperBound));
    // Growing adds null slots; shrinking drops the references past the new bound.
    slots_.resize(static_cast<std::size_t>(upperBound) + 1, nullptr);
    allocated_ = true;
}

void LabelArray::throwOutOfRange(int index) {
    throw Error("subscript out of range: " + std::to_string(index));
}

void LabelArray::throwEmptySlot(int index) {
    throw Error("object variable not set: label slot " + std::to_string(index));
}

// The reference points into slots_, so a later RedimPreserve can leave it dangling.
Label*& LabelArray::slot(int index) {
    checkBounds(index);
    return slots_[static_cast<std::size_t>(index)];
}

int LabelArray::UBound() const {
    if (!allocated_) throw Error("subscript out of range: array not dimensioned");
    return static_cast<int>(slots_.size()) - 1;
}

} // namespace platform
