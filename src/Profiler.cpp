/*
 * Keeps timing samples in a map keyed by name and prints them as a table. Access to the one shared
 * instance goes through a single lock, so threads can add samples while another reports. PushScope
 * sets the current table aside and starts an empty one; PopScope brings the saved one back and
 * merges the inner rows into it.
 */
#include "Profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <utility>

namespace ZORVA {

namespace {

void Merge(ProfilerSample& into, const ProfilerSample& from) {
    into.count += from.count;
    into.total += from.total;
    into.max = std::max(into.max, from.max);
    into.min = std::min(into.min, from.min);
    // The average comes from the merged sums, not from the two averages: 3 samples totalling 6 s
    // and 1 of 2 s give 8 / 4 = 2 s.
    into.average = into.count > 0 ? into.total / into.count : 0.0;
}

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Append(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    // vsnprintf returns the length the full text needs without its NUL, so 511 fits in the 512
    // bytes and 512 does not.
    if (static_cast<std::size_t>(length) < sizeof(line)) {
        out.append(line, static_cast<std::size_t>(length));
        return;
    }
    // A very long name: format again into a buffer of the right size.
    std::string wide(static_cast<std::size_t>(length) + 1, '\0');
    // The first vsnprintf used up args, so the list must be started anew.
    va_start(args, format);
    std::vsnprintf(&wide[0], wide.size(), format, args);
    va_end(args);
    wide.resize(static_cast<std::size_t>(length));
    out += wide;
}

}  // namespace

Profiler& Profiler::Instance() {
    static Profiler instance;
    return instance;
}

void Profiler::AddSample(const std::string& name, double seconds) {
    if (name.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    auto it = samples.find(name);
    // A first sample is stored directly: merged into a default row, the 0.0 there would stay as
    // the minimum.
    if (it == samples.end()) {
        ProfilerSample sample;
        sample.count = 1;
        sample.total = sample.average = sample.max = sample.min = seconds;
        samples.emplace(name, sample);
        return;
    }
    ProfilerSample single;
    single.count = 1;
    single.total = single.average = single.max = single.min = seconds;
    Merge(it->second, single);
}

std::string Profiler::Report() {
    std::string out;
    std::lock_guard<std::mutex> guard(lock);
    Append(out, "\n%40s %8s %8s %8s %8s %8s", "NAME", "COUNT", "TOTAL", "MAX", "MIN", "AVERAGE");
    Append(out, "\n%40s %8s %8s %8s %8s %8s", "----", "-----", "-----", "---", "---", "-------");
    for (const auto& entry : samples) {
        const ProfilerSample& s = entry.second;
        Append(out, "\n%40s %8d %8.1f %8.1f %8.1f %8.1f", entry.first.c_str(), s.count,
               s.total * 1000.0, s.max * 1000.0, s.min * 1000.0, s.average * 1000.0);
    }
    out += "\n";
    return out;
}

void Profiler::Report(std::ostream& out) {
    // The table is built under the lock and written after its release, so a slow stream does not
    // hold up AddSample.
    out << Report();
}

void Profiler::Clear() {
    std::lock_guard<std::mutex> guard(lock);
    samples.clear();
}

void Profiler::PushScope() {
    std::lock_guard<std::mutex> guard(lock);
    saved.push_back(std::move(samples));
    // A moved-from map has unspecified contents; clearing makes the new scope start empty.
    samples.clear();
}

void Profiler::PopScope() {
    std::lock_guard<std::mutex> guard(lock);
    if (saved.empty()) {
        return;
    }
    std::map<std::string, ProfilerSample> inner = std::move(samples);
    samples = std::move(saved.back());
    saved.pop_back();
    for (const auto& entry : inner) {
        auto it = samples.find(entry.first);
        if (it == samples.end()) {
            samples.emplace(entry.first, entry.second);
        } else {
            Merge(it->second, entry.second);
        }
    }
}

std::map<std::string, ProfilerSample> Profiler::GetSamples() {
    std::lock_guard<std::mutex> guard(lock);
    return samples;
}

}  // namespace ZORVA
