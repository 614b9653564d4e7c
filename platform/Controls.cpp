/*
 * Adds, finds and stacks a container's labels. The labels are held through unique pointers, so the
 * raw pointers in the name index and in both paint lists stay valid while the vector grows. Add
 * and bringToFront both pass through putInFront, which stamps the label and queues the move;
 * updatePaintOrder later folds the queue into the order.
 */
#include "Controls.h"

#include "Error.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::string lowerCase(std::string_view name) {
    std::string key(name);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

} // namespace

Controls::Controls(RepaintRequest repaint, std::string defaultFontName)
    : repaint_(std::move(repaint)), defaultFontName_(std::move(defaultFontName)) {}

Controls::~Controls() = default;

// The checks come before anything is created, so a refused call leaves the collection unchanged.
Label& Controls::Add(ControlClass controlClass, const std::string& name) {
    if (controlClass != ControlClass::Label) throw Error("unknown control class");
    if (name.empty()) throw Error("a control needs a name");
    std::string key = lowerCase(name);
    if (byName_.contains(key)) throw Error("control name '" + name + "' is already taken");
    auto label = std::unique_ptr<Label>(new Label(*this, name));
    // Written straight into the look, not through the setter, so no repaint is requested.
    label->look_.FontName = defaultFontName_;
    Label& added = *label;
    labels_.push_back(std::move(label));
    putInFront(added);
    byName_.emplace(std::move(key), &added);
    return added;
}

bool Controls::contains(std::string_view name) const {
    return byName_.contains(lowerCase(name));
}

Label& Controls::operator()(std::string_view name) const {
    const auto found = byName_.find(lowerCase(name));
    if (found == byName_.end()) throw Error("no control named '" + std::string(name) + "'");
    return *found->second;
}

void Controls::bringToFront(Label& label) {
    // The newest stamp belongs to the label moved last, so an equal stamp saves both a queue entry
    // and a repaint.
    if (label.frontStamp_ == moves_) return; // in front already
    putInFront(label);
    if (label.Visible()) repaint_(label.rect());
}

void Controls::putInFront(Label& label) {
    label.frontStamp_ = ++moves_;
    // With 10 labels the 37th queued move exceeds 2 * 10 + 16 and forces the merge.
    broughtForward_.push_back({&label, moves_});
    // Bounded, for a container whose order is long unread.
    if (broughtForward_.size() > 2 * labels_.size() + 16) updatePaintOrder();
}

// The queue must not be empty, since its first stamp is the threshold for the erase.
void Controls::updatePaintOrder() const {
    // The labels not moved keep their order, behind those moved; a label moved more than once
    // goes where its last move put it.
    std::erase_if(paintOrder_, [this](const Label* label) {
        // Stamps only rise, so this drops the labels moved since the last merge. From A, B, C with
        // moves A=4, B=5, A=6, only C stays; A's entry 4 is stale and skipped below, giving C, B,
        // A.
        return label->frontStamp_ >= broughtForward_.front().stamp;
    });
    for (const Move& move : broughtForward_)
        if (move.label->frontStamp_ == move.stamp) paintOrder_.push_back(move.label);
    broughtForward_.clear();
}

} // namespace platform
