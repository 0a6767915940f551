#pragma once
// Exactly `width` wide wherever it is put, and at least `height` tall (0: as tall as its child
// wants at that width). Wrapping text would otherwise widen a sheet to its longest line.
#include <gtkmm.h>

namespace ambrelle {

class FixedSize : public Gtk::Widget {
public:
    FixedSize(Gtk::Widget& child, int width, int height = 0);
    ~FixedSize() override;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget& child_;
    int width_, height_;
};

}  // namespace ambrelle
