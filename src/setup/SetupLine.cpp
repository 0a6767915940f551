/*
 * Reads single lines of script output into an Event and folds plan lines and byte counts into
 * state that the caller owns. parse cuts a line into words and fills the fields its verb calls
 * for; for a plan line it leaves the words in the shape applyPlan takes. nextBytes works out the
 * download rate from the previous progress and a sample the caller keeps. Nothing is remembered
 * here between calls, but applyPlan depends on order: the "pinokio" line has to come before its
 * counts, category and item lines.
 */
#include "setup/SetupLine.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace ambrelle::SetupLine {

std::vector<std::string> words(std::string_view line, int maxSplits) {
    std::vector<std::string> out;
    size_t start = 0;
    int splits = 0;
    for (;;) {
        // With maxSplits 3, "@@step a running x y" gives "@@step", "a", "running" and "x y".
        if (maxSplits >= 0 && splits >= maxSplits) break;
        size_t at = line.find(' ', start);
        if (at == std::string_view::npos) break;
        out.emplace_back(line.substr(start, at - start));
        start = at + 1;
        ++splits;
    }
    // The tail is added even when it is empty, so the result has at least one word; parse reads
    // w[0] of an empty line on that ground.
    out.emplace_back(line.substr(start));
    return out;
}

std::string joinFrom(const std::vector<std::string>& w, size_t from) {
    std::string out;
    for (size_t i = from; i < w.size(); ++i) {
        if (i > from) out += ' ';
        out += w[i];
    }
    return out;
}

std::int64_t integer(std::string_view text) {
    if (text.empty()) return 0;
    // from_chars takes a minus but no plus, so the plus comes off by hand; the second check keeps
    // "+-5" from reading as -5.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return 0;
    }
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    // from_chars stops at the first character it can't use, so without the end check "12ab" would
    // read as 12.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return v;
}

std::optional<double> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars also reads "inf" and "nan", which isfinite turns away.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A known verb with too few words falls through like an unknown one and stays a log event holding
// the whole line.
Event parse(const std::string& line) {
    Event e;
    e.text = line;
    const auto w = words(line, 3);
    const std::string& verb = w[0];
    if (verb == "@@i18n") {
        e.kind = Event::Kind::i18n;
    } else if (verb == "@@step" && w.size() >= 3) {
        e.kind = Event::Kind::step;
        e.step = SetupStep{w[1], w[2], w.size() >= 4 ? w[3] : std::string()};
    } else if (verb == "@@message") {
        e.kind = Event::Kind::message;
        // "@@message" and its blank take 10 characters; cutting the line itself keeps the message
        // exactly as sent.
        e.text = line.size() > 10 ? line.substr(10) : std::string();
    } else if (verb == "@@progress" && w.size() >= 2) {
        e.kind = Event::Kind::progress;
        e.percent = number(w[1]);
        e.text = joinFrom(w, 2);
    } else if (verb == "@@bytes" && w.size() == 4) {
        // The fourth word holds the rest of the line, so "@@bytes m 5 10 x" has the total "10 x",
        // which integer reads as 0.
        e.kind = Event::Kind::bytes;
        e.id = w[1];
        e.done = integer(w[2]);
        e.total = integer(w[3]);
    } else if (verb == "@@plan") {
        e.kind = Event::Kind::plan;
        // Split again without a limit, because plan lines carry more than four words.
        auto all = words(line);
        e.plan.assign(all.begin() + 1, all.end());
    } else if (verb == "@@result" && w.size() >= 3) {
        e.kind = Event::Kind::result;
        e.id = w[1];
        e.text = joinFrom(w, 2);
    }
    return e;
}

namespace {
int toInt(std::int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}
}  // namespace

void applyPlan(PlanData& plan, const std::vector<std::string>& w) {
    const size_t n = w.size();
    if (n == 0) return;
    // A missing word reads as "", which integer turns into 0.
    auto at = [&](size_t i) -> std::string { return i < n ? w[i] : std::string(); };  // w1 is index 0
    const std::string& sub = w[0];
    if (sub == "item") {
        if (n < 6) return;
        plan.items.push_back(PlanItem{w[1], integer(w[2]), integer(w[3]), w[4], joinFrom(w, 5)});
    } else if (sub == "free") {
        plan.free = integer(at(1));
    } else if (sub == "need") {
        plan.need = integer(at(1));
    } else if (sub == "need_core") {
        plan.needCore = integer(at(1));
    } else if (sub == "need_models") {
        plan.needModels = integer(at(1));
    } else if (sub == "models_free") {
        plan.modelsFree = integer(at(1));
    } else if (sub == "verdict") {
        plan.verdict = n >= 2 ? w[1] : std::string("ok");
    } else if (sub == "pinokio") {
        if (n < 6) return;
        PinokioFound pk;
        pk.bytes = integer(w[1]);
        pk.folders = toInt(integer(w[2]));
        pk.engine = w[3] == "1";
        pk.sameVolume = w[4] == "1";
        pk.path = joinFrom(w, 5);
        // Replaces the earlier find whole, dropping counts and items already collected for it.
        plan.pinokio = std::move(pk);
    } else if (sub == "pinokio_counts") {
        if (n < 4 || !plan.pinokio) return;
        plan.pinokio->folders = toInt(integer(w[1]));
        plan.pinokio->loras = toInt(integer(w[2]));
        plan.pinokio->creations = toInt(integer(w[3]));
    } else if (sub == "pinokio_category") {
        if (n < 4 || !plan.pinokio) return;
        plan.pinokio->categoryCounts[w[1]] = toInt(integer(w[2]));
    } else if (sub == "pinokio_item") {
        if (n < 5 || !plan.pinokio) return;
        plan.pinokio->items.push_back(PinokioItem{w[1], integer(w[2]), joinFrom(w, 4)});
    }
}

ByteProgress nextBytes(const ByteProgress& current, Sample& sample, const std::string& id, std::int64_t done,
                       std::int64_t total, double now) {
    const bool same = current.id == id;
    double rate = same ? current.rate : 0;
    // Lines less than 0.9 seconds after the sample leave both rate and sample alone, so the next
    // measurement spans a longer stretch.
    if (sample && same && now - sample->first >= 0.9) {
        // In doubles: byte counts from the script may sit at the ends of the 64-bit range.
        double instant = (static_cast<double>(done) - static_cast<double>(sample->second)) / (now - sample->first);
        // A rate of 0 means none measured yet, so the first measurement counts in full. Later ones
        // are smoothed: 100 followed by a measured 200 gives 0.7 * 100 + 0.3 * 200 = 130.
        rate = rate == 0 ? instant : 0.7 * rate + 0.3 * instant;
        sample = std::make_pair(now, done);
    } else if (!sample || !same) {
        // The first line, or a new id, only starts a sample; a new id also begins again at rate 0.
        sample = std::make_pair(now, done);
    }
    return ByteProgress{id, done, total, rate};
}

}  // namespace ambrelle::SetupLine
