/*
 * Wraps one child in a widget that requests a constant width and takes its height from the child
 * measured at that width.
 */
#include "ui/FixedSize.hpp"

#include <algorithm>

namespace ambrelle {

FixedSize::FixedSize(Gtk::Widget& child, int width, int height) : child_(child), width_(width), height_(height) {
    child_.set_parent(*this);
}

// A child attached with set_parent must be detached by hand before its parent is finalised.
FixedSize::~FixedSize() { child_.unparent(); }

Gtk::SizeRequestMode FixedSize::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void FixedSize::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                              int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = natural = width_;
        return;
    }
    int b1 = -1, b2 = -1;
    child_.measure(orientation, width_, minimum, natural, b1, b2);
    // With height_ 200, a child needing 150 gives 200 and one needing 260 gives 260.
    if (height_ > 0) minimum = natural = std::max(height_, minimum);
}

void FixedSize::size_allocate_vfunc(int width, int height, int baseline) {
    child_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

}  // namespace ambrelle
