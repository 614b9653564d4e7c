#include "Controls.h"

#include "Error.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::string lowerCase(std::string_view name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

} // namespace

Controls::Controls(RepaintRequest repaint, std::string defaultFontName)
    : repaint_(std::move(repaint)), defaultFontName_(std::move(defaultFontName)) {}

Controls::~Controls() = default;

Label& Controls::Add(ControlClass controlClass, const std::string& name) {
    if (controlClass != ControlClass::Label) throw Error("unknown control class");
    if (name.empty()) throw Error("a control needs a name");
    std::string key = lowerCase(name);
    if (byName_.contains(key)) throw Error("control name '" + name + "' is already taken");
    auto label = std::unique_ptr<Label>(new Label(*this, name));
    label->fontName_ = defaultFontName_;
    Label& added = *label;
    labels_.push_back(std::move(label));
    paintOrder_.push_back(&added);
    byName_.emplace(std::move(key), &added);
    return added;
}

bool Controls::Contains(std::string_view name) const {
    return byName_.contains(lowerCase(name));
}

Label& Controls::operator()(std::string_view name) const {
    const auto found = byName_.find(lowerCase(name));
    if (found == byName_.end()) throw Error("no control named '" + std::string(name) + "'");
    return *found->second;
}

void Controls::bringToFront(const Label& label) {
    // Labels are mostly brought forward right after being added, so search from the front.
    const auto found = std::find(paintOrder_.rbegin(), paintOrder_.rend(), &label);
    if (found == paintOrder_.rbegin()) return;
    std::rotate(paintOrder_.rbegin(), found, std::next(found)); // now last: painted on top
    if (label.Visible()) repaint_(label.Rect());
}

} // namespace platform
