#pragma once
// The native file drag that the page's "drag" message asks for: the file as a file list, with
// the card's thumbnail (or the file type's icon) as the drag picture. The page has already
// seen the press and cancelled its own drag, so the drag begins from the pointer as it is.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gdkmm/contentprovider.h>
#include <gdkmm/paintable.h>
#include <gdkmm/texture.h>

namespace Gtk {
class Widget;
}

namespace ambrelle::OutputDrag {

// The picture of a "data:image/…;base64," URL, or null.
Glib::RefPtr<Gdk::Texture> pictureFromDataUrl(const std::optional<std::string>& dataUrl);
// What a drop receives: the one file as a file list.
Glib::RefPtr<Gdk::ContentProvider> content(const std::filesystem::path& file);

// Starts the drag from `view`; false when the view is in no window or no pointer is there.
// `ended` runs on the main loop once the drag is over, however it ended.
bool begin(Gtk::Widget& view, const std::filesystem::path& file, const std::optional<std::string>& dataUrl,
           std::function<void()> ended);

}  // namespace ambrelle::OutputDrag
