#pragma once
// Value types of the central model that screens and services read.
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ambrelle {

// Sums of sizes that come from the setup script's lines: past the 64-bit range they stick at the limit.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

struct PlanItem {
    std::string id;
    std::int64_t download = 0;
    std::int64_t disk = 0;
    std::string status;
    std::string label;
    bool operator==(const PlanItem&) const = default;
};

struct PinokioItem {
    std::string id;
    std::int64_t bytes = 0;
    std::string label;
    bool operator==(const PinokioItem&) const = default;
};

struct PinokioFound {
    std::int64_t bytes = 0;
    int folders = 0;
    int loras = 0;
    int creations = 0;
    std::map<std::string, int> categoryCounts;
    bool engine = false;
    bool sameVolume = true;
    std::string path;
    std::vector<PinokioItem> items;

    bool operator==(const PinokioFound&) const = default;

    // The volume's name for a path under /Volumes/<name>/..., else empty.
    std::string volume() const;
};

struct PlanData {
    std::vector<PlanItem> items;
    std::optional<PinokioFound> pinokio;
    std::int64_t needModels = 0;
    std::int64_t free = 0;
    std::int64_t need = 0;
    std::int64_t needCore = 0;
    std::string verdict = "ok";
    std::int64_t modelsFree = 0;

    bool operator==(const PlanData&) const = default;

    // Bytes of the items fetched now (status exactly "download").
    std::int64_t downloadTotal() const;
    // Bytes of the items fetched in the background ("background" or "later").
    std::int64_t backgroundDownload() const;
};

// What the main window shows. Equal when the case and that case's payload are equal.
class Phase {
public:
    enum class Kind { planning, plan, settingUp, starting, running, movingModels, linksMissing, failed };

    Phase() = default;
    static Phase planning() { return Phase(Kind::planning); }
    static Phase plan(PlanData data) {
        Phase p(Kind::plan);
        p.plan_ = std::move(data);
        return p;
    }
    static Phase settingUp() { return Phase(Kind::settingUp); }
    static Phase starting() { return Phase(Kind::starting); }
    static Phase running(std::string url) { return Phase(Kind::running, std::move(url)); }
    static Phase movingModels() { return Phase(Kind::movingModels); }
    static Phase linksMissing(std::string text) { return Phase(Kind::linksMissing, std::move(text)); }
    static Phase failed(std::string text) { return Phase(Kind::failed, std::move(text)); }

    Kind kind() const { return kind_; }
    bool is(Kind k) const { return kind_ == k; }
    // The plan of a plan phase, else null.
    const PlanData* planData() const { return kind_ == Kind::plan ? &plan_ : nullptr; }
    // The URL of a running phase, else empty.
    const std::string& url() const { return kind_ == Kind::running ? payload_ : empty(); }
    // The text of a linksMissing or failed phase, else empty.
    const std::string& text() const {
        return kind_ == Kind::linksMissing || kind_ == Kind::failed ? payload_ : empty();
    }
    // The case's name as written in code ("settingUp", …), for logs and the automation interface.
    std::string name() const;

    bool operator==(const Phase& o) const {
        if (kind_ != o.kind_) return false;
        if (kind_ == Kind::plan) return plan_ == o.plan_;
        return payload_ == o.payload_;
    }

private:
    explicit Phase(Kind k, std::string payload = {}) : kind_(k), payload_(std::move(payload)) {}
    static const std::string& empty() {
        static const std::string e;
        return e;
    }
    Kind kind_ = Kind::planning;
    std::string payload_;
    PlanData plan_;
};

enum class Section { studio, setup };
namespace SectionValue {
const char* rawValue(Section s);
std::optional<Section> fromRaw(const std::string& raw);
inline const std::vector<Section>& allCases() {
    static const std::vector<Section> all{Section::studio, Section::setup};
    return all;
}
}  // namespace SectionValue

enum class AppModal { support };
namespace AppModalValue {
const char* rawValue(AppModal m);
std::optional<AppModal> fromRaw(const std::string& raw);
}  // namespace AppModalValue

struct SetupStep {
    std::string id;
    std::string state;
    std::string message;
    bool operator==(const SetupStep&) const = default;
};

struct ByteProgress {
    std::string id;
    std::int64_t done = 0;
    std::int64_t total = 0;
    double rate = 0;
    bool operator==(const ByteProgress&) const = default;
};

enum class StudioActivity { unknown, idle, busy };
enum class QuietState { quiet, rendering, busy, unknown };

// The answer of planning a model move.
struct MovePlan {
    enum class Kind { problem, confirm, now };
    Kind kind = Kind::now;
    std::string text;   // problem
    std::string title;  // confirm
    std::string body;   // confirm
    std::int64_t size = 0;
    static MovePlan problem(std::string t) { return {Kind::problem, std::move(t), {}, {}, 0}; }
    static MovePlan confirm(std::string title, std::string body, std::int64_t size) {
        return {Kind::confirm, {}, std::move(title), std::move(body), size};
    }
    static MovePlan now() { return {}; }
    bool operator==(const MovePlan&) const = default;
};

struct ModelMove {
    std::string drive;
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const ModelMove&) const = default;
};

// Shared between the main thread and a copying thread; every access takes the lock.
class StopFlag {
public:
    void set(bool v) {
        std::lock_guard lk(lock_);
        value_ = v;
    }
    bool get() const {
        std::lock_guard lk(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    bool value_ = false;
};

// Bounds-checked read: null when the index is outside the array.
template <class T>
const T* safeAt(const std::vector<T>& v, long long index) {
    if (index < 0 || index >= static_cast<long long>(v.size())) return nullptr;
    return &v[static_cast<size_t>(index)];
}

}  // namespace ambrelle
