// A growable array of label references with lower bound 0, as a control keeps its labels:
// unallocated until first dimensioned; each slot holds a label of the control or is empty.
#pragma once

#include "Label.h"

#include <vector>

namespace platform {

class LabelArray {
public:
    // Re-dimensions to slots 0 ... upperBound, keeping the references in the slots that remain;
    // an upper bound below 0 raises an error and leaves the array as it is.
    void RedimPreserve(int upperBound);

    // The label held in slot `index`; raises an error for an index outside the bounds and for
    // an empty slot. Inline, as a tick reads every label several times; the errors are raised
    // out of line.
    Label& operator()(int index) const {
        checkBounds(index);
        Label* label = slots_[static_cast<std::size_t>(index)];
        if (label == nullptr) throwEmptySlot(index);
        return *label;
    }

    // Slot `index` itself, to store a reference in; raises an error outside the bounds.
    Label*& slot(int index);

    bool isAllocated() const { return allocated_; }
    int UBound() const;

private:
    void checkBounds(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) throwOutOfRange(index);
    }
    [[noreturn]] static void throwOutOfRange(int index);
    [[noreturn]] static void throwEmptySlot(int index);

    std::vector<Label*> slots_;
    bool allocated_ = false;
};

} // namespace platform
