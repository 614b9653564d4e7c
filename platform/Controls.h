// The controls collection of a container: the labels it owns, in the order they were added, and
// their z-order for painting. Names are unique within one container, ignoring case.
#pragma once

#include "Label.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

enum class ControlClass { Label };

class Controls final : private LabelContainer {
public:
    // Called with a label's rectangle whenever something seen inside it changes.
    using RepaintRequest = std::function<void(const TwipsRect&)>;

    explicit Controls(RepaintRequest repaint, std::string defaultFontName);
    Controls(const Controls&) = delete;
    Controls& operator=(const Controls&) = delete;
    ~Controls() override;

    // Creates a child control of the class; raises an error when the name is taken here.
    Label& Add(ControlClass controlClass, const std::string& name);

    bool contains(std::string_view name) const;
    // The control of that name; raises an error when there is none.
    Label& operator()(std::string_view name) const;

    std::size_t Count() const { return labels_.size(); }
    Label& operator[](std::size_t index) const { return *labels_.at(index); }

    // Back to front.
    const std::vector<const Label*>& paintOrder() const {
        if (!broughtForward_.empty()) updatePaintOrder();
        return paintOrder_;
    }

private:
    void repaint(const TwipsRect& rect) override { repaint_(rect); }
    void bringToFront(Label& label) override;
    // Puts a label in front of all others in the paint order: added, or brought to the front.
    void putInFront(Label& label);
    // Moves the labels brought forward since the last update to the front, in turn.
    void updatePaintOrder() const;

    RepaintRequest repaint_;
    std::string defaultFontName_;
    std::vector<std::unique_ptr<Label>> labels_;
    // The paint order is the labels by their front stamps, the count of moves to the front at
    // each one's last. Moving one at a time within the order would make a re-layout, which
    // brings every label to the front in turn, quadratic; so the moves are gathered, with the
    // stamp each gave, and the order brought up to date in one pass when it is next read.
    struct Move {
        const Label* label;
        std::uint64_t stamp;
    };
    mutable std::vector<const Label*> paintOrder_;
    mutable std::vector<Move> broughtForward_;
    std::uint64_t moves_ = 0;
    std::unordered_map<std::string, Label*> byName_; // key in lower case
};

} // namespace platform
