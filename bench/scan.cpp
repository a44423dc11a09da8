// The whole scan of a fresh library through the real ZMediaServer, and the
// import of files copied into a watched folder while it runs.
//
// The library is generated, deterministic from a seed: tagged MP3 tracks
// (ID3v2 with title, artist, album, track number, year and an embedded
// cover) in albums of about twelve, audio made by ffmpeg and a cover per
// album made by convert; and small videos named in scene style
// ("Some.Movie.2011.720p.BluRay.x264-GRP.mkv", "Show.S02E05.HDTV.x264.mp4")
// and in library style ("Movies/Some Movie (2011)/Some Movie (2011).mkv",
// "TV/Show/Season 2/Show - S02E05 - Title.avi"), each file of its own bytes.
// It is kept under build/bench/scan-library-* and reused by later runs.
//
// BM_ScanLibrary: from Controller/AddWatchFolder until Media/music reports
// every track and every video is stored. Reports files/s, the time to the
// first listed track, the server's peak resident memory (VmHWM), the database
// size, the p99 of Media/music pages asked for during the scan, and the
// server's CPU seconds with files per CPU second (the server's own cost, apart
// from time spent waiting for a CPU on a busy machine). Goals: at
// least 1,000 files/s on 8 cores and 400 with the server on one core (set
// ZORVA_SCAN_CPUS=0 to run it on CPU 0 only), peak RSS under 60 MiB,
// database at most 33 MiB, page p99 under 50 ms.
//
// Memory and threads: the server's private memory (RssAnon) is sampled
// through the scan for its peak (goal: at most 40 MiB; resident peak at
// most 90 MiB), and 20 s after the scan its private memory (goal: at most
// 20 MiB), its threads (at most 32) and its CPU use over the next 10 s
// (about 0) tell what it holds at rest; its private memory again 30 s after
// the scan and once it has come to rest (at_rest_private_MiB, with the
// seconds after the scan that took). The 1-minute load average at the
// start and the end of the scan tells how busy the machine was.
//
// BM_NewFilesListed: 1,000 new tracks copied into a (second) watched folder
// of the running server; the time from the last copy until Media/music lists them
// all (goal: within 7 s), and how many are missing or listed twice.
//
// Sizes: ZORVA_SCAN_TRACKS (10000), ZORVA_SCAN_VIDEOS (2000),
// ZORVA_SCAN_SEED (1). ZORVA_SCAN_LOG: the server's log level, its log kept.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <soci/soci.h>
#include <sys/stat.h>
#include <unistd.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "database/SqliteConnection.h"
#include "support/MediaServerProcess.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;
namespace bfs = boost::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTracksPerAlbum = 12;
constexpr int kNewFiles = 1000;
constexpr int kScanLimitSeconds = 3600;

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

bool Run(const std::vector<std::string>& argv) {
    const test::CommandResult result = test::RunCommand(argv);
    if (result.exitCode != 0) std::fprintf(stderr, "failed: %s\n%s\n", argv[0].c_str(), result.output.c_str());
    return result.exitCode == 0;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const char* const kWords[] = {"Silver", "River", "Night", "Echo",  "Paper", "Garden", "Winter", "Stone",
                              "Golden", "Light", "Ocean", "Shadow", "Glass", "Summer", "Iron",  "Velvet",
                              "Desert", "Cloud", "Ember", "Harbor", "Falcon", "Meadow", "Neon",  "Quiet"};

std::string Words(std::mt19937& random, int count, const char* separator) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    }
    return text;
}

// The generated library: where it is and what it holds.
struct Library {
    std::string root;        // the folder that becomes the watch folder
    std::string sources;     // tones and covers for further tracks
    int tracks = 0;
    int videos = 0;
};

class Generator {
public:
    Generator(const std::string& sources, unsigned seed) : sources_(sources), random_(seed) {}

    bool MakeSources() {
        bfs::create_directories(sources_);
        for (int i = 0; i < kTones; ++i) {
            const std::string tone = Tone(i);
            if (bfs::exists(tone)) continue;
            if (!Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=" + std::to_string(220 + 110 * i) + ":duration=" + std::to_string(4 + i),
                      "-ac", "1", "-b:a", "64k", tone})) {
                return false;
            }
        }
        const char* const formats[] = {"mkv", "mp4", "avi"};
        for (int i = 0; i < 3; ++i) {
            const std::string clip = Clip(i);
            if (bfs::exists(clip)) continue;
            if (!Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc=size=160x120:rate=10:duration=" + std::to_string(2 + i), "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=" + std::to_string(2 + i), "-shortest", "-pix_fmt", "yuv420p",
                      sources_ + "/clip" + std::to_string(i) + "." + formats[i]})) {
                return false;
            }
        }
        return true;
    }

    // One album folder of tracks with its own cover.
    bool MakeAlbum(const std::string& folder, int album, int tracks, int& made) {
        const std::string artist = Words(random_, 2, " ");
        const std::string title = Words(random_, 2, " ") + " " + std::to_string(album);
        const std::string cover = sources_ + "/cover" + std::to_string(album) + ".jpg";
        if (!bfs::exists(cover)) {
            char colours[64];
            std::snprintf(colours, sizeof(colours), "gradient:#%06x-#%06x",
                          static_cast<unsigned>(random_() & 0xffffff), static_cast<unsigned>(random_() & 0xffffff));
            if (!Run({"convert", "-size", "300x300", colours, "-quality", "80", cover})) return false;
        }
        const std::string coverBytes = ReadBytes(cover);
        const std::string dir = folder + "/" + artist + "/" + title;
        bfs::create_directories(dir);
        for (int track = 1; track <= tracks; ++track) {
            const std::string name = Words(random_, 3, " ");
            char file[512];
            std::snprintf(file, sizeof(file), "%s/%02d - %s.mp3", dir.c_str(), track, name.c_str());
            if (!MakeTrack(file, name, artist, title, track, 1970 + album % 50, coverBytes)) return false;
            ++made;
        }
        return true;
    }

    bool MakeTrack(const std::string& path, const std::string& title, const std::string& artist,
                   const std::string& album, int track, int year, const std::string& cover) {
        bfs::copy_file(Tone(static_cast<int>(random_() % kTones)), path, bfs::copy_option::overwrite_if_exists);
        TagLib::MPEG::File file(path.c_str());
        if (!file.isValid()) return false;
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle(TagLib::String(title, TagLib::String::UTF8));
        tag->setArtist(TagLib::String(artist, TagLib::String::UTF8));
        tag->setAlbum(TagLib::String(album, TagLib::String::UTF8));
        tag->setTrack(static_cast<unsigned>(track));
        tag->setYear(static_cast<unsigned>(year));
        tag->setGenre("Rock");
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType("image/jpeg");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(cover.data(), static_cast<unsigned>(cover.size())));
        tag->addFrame(picture);
        return file.save(TagLib::MPEG::File::ID3v2);
    }

    // A video of its own bytes: a clip with a tail that names it.
    bool MakeVideo(const std::string& root, int n) {
        const int clip = n % 3;
        const char* const extensions[] = {"mkv", "mp4", "avi"};
        const std::string extension = extensions[clip];
        const std::string title = Words(random_, 1 + static_cast<int>(random_() % 3), " ");
        const int year = 1980 + static_cast<int>(random_() % 44);
        const int season = 1 + static_cast<int>(random_() % 6);
        const int episode = 1 + static_cast<int>(random_() % 22);
        char name[512];
        std::string dir;
        switch (n % 4) {
        case 0: {  // scene movie
            std::string dotted = title;
            std::replace(dotted.begin(), dotted.end(), ' ', '.');
            std::snprintf(name, sizeof(name), "%s.%d.720p.BluRay.x264-GRP%d.%s", dotted.c_str(), year, n,
                          extension.c_str());
            dir = root + "/Downloads";
            break;
        }
        case 1: {  // scene episode
            std::string dotted = title;
            std::replace(dotted.begin(), dotted.end(), ' ', '.');
            std::snprintf(name, sizeof(name), "%s.S%02dE%02d.HDTV.x264-LOL%d.%s", dotted.c_str(), season, episode,
                          n, extension.c_str());
            dir = root + "/Downloads";
            break;
        }
        case 2:  // library movie
            std::snprintf(name, sizeof(name), "%s %d (%d).%s", title.c_str(), n, year, extension.c_str());
            dir = root + "/Movies/" + title + " " + std::to_string(n) + " (" + std::to_string(year) + ")";
            break;
        default:  // library episode
            std::snprintf(name, sizeof(name), "%s - S%02dE%02d - Part %d.%s", title.c_str(), season, episode, n,
                          extension.c_str());
            dir = root + "/TV/" + title + "/Season " + std::to_string(season);
            break;
        }
        bfs::create_directories(dir);
        const std::string path = dir + "/" + name;
        bfs::copy_file(Clip(clip), path, bfs::copy_option::overwrite_if_exists);
        std::ofstream tail(path, std::ios::binary | std::ios::app);
        tail << "ZORVA-BENCH-" << n << '\n';
        return static_cast<bool>(tail);
    }

private:
    static constexpr int kTones = 4;
    std::string Tone(int i) const { return sources_ + "/tone" + std::to_string(i) + ".mp3"; }
    std::string Clip(int i) const {
        const char* const formats[] = {"mkv", "mp4", "avi"};
        return sources_ + "/clip" + std::to_string(i) + "." + formats[i];
    }

    std::string sources_;
    std::mt19937 random_;
};

// Generates the library once per size and seed; later runs reuse it.
bool MakeLibrary(Library& library) {
    const int tracks = EnvInt("ZORVA_SCAN_TRACKS", 10000);
    const int videos = EnvInt("ZORVA_SCAN_VIDEOS", 2000);
    const unsigned seed = static_cast<unsigned>(EnvInt("ZORVA_SCAN_SEED", 1));
    const std::string base = test::BinaryDir() + "/../bench/scan-library-" + std::to_string(tracks) + "-" +
                             std::to_string(videos) + "-" + std::to_string(seed);
    library.root = base + "/media";
    library.sources = base + "/sources";
    library.tracks = tracks;
    library.videos = videos;
    if (bfs::exists(base + "/complete")) return true;
    bfs::remove_all(library.root);
    Generator generator(library.sources, seed);
    if (!generator.MakeSources()) return false;
    int made = 0;
    for (int album = 0; made < tracks; ++album) {
        if (!generator.MakeAlbum(library.root + "/Music", album, std::min(kTracksPerAlbum, tracks - made), made))
            return false;
    }
    for (int n = 0; n < videos; ++n) {
        if (!generator.MakeVideo(library.root, n)) return false;
    }
    return test::WriteFile(base + "/complete", "");
}

// One field of /proc/<pid>/status as a number ("kB" values in MiB).
double StatusField(pid_t pid, const std::string& field, bool kilobytes = true) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = field + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            const double value = std::strtod(line.c_str() + key.size(), nullptr);
            return kilobytes ? value / 1024.0 : value;
        }
    }
    return 0;
}

double PeakMemoryMiB(pid_t pid) { return StatusField(pid, "VmHWM"); }

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// Samples the server's private memory and threads while it works.
class Sampler {
public:
    explicit Sampler(pid_t pid) : pid_(pid), thread_([this] { Run(); }) {}
    ~Sampler() { Finish(); }
    void Finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double PeakPrivateMiB() const { return peakPrivate_; }
    double PeakThreads() const { return peakThreads_; }

private:
    void Run() {
        while (!done_) {
            peakPrivate_ = std::max(peakPrivate_.load(), StatusField(pid_, "RssAnon"));
            peakThreads_ = std::max(peakThreads_.load(), StatusField(pid_, "Threads", false));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const pid_t pid_;
    std::atomic<bool> done_{false};
    std::atomic<double> peakPrivate_{0};
    std::atomic<double> peakThreads_{0};
    std::thread thread_;
};

// User and system CPU seconds the process has used so far: on a shared
// machine, files per CPU second tell the server's own cost apart from the
// time it waited for a CPU.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    // state is field 3; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && (fields >> field); ++number) {
        if (number == 14) user = std::strtod(field.c_str(), nullptr);
        if (number == 15) system = std::strtod(field.c_str(), nullptr);
    }
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double FileMiB(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / (1024.0 * 1024.0) : 0.0;
}

double Percentile(std::vector<double> values, int percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<size_t>(percent) / 100)];
}

// One server for both benchmarks, on its own home, started on the CPUs named
// by ZORVA_SCAN_CPUS (all when unset).
class Server {
public:
    Server() {
        if (!MakeLibrary(library_)) throw std::runtime_error("cannot generate the library");
        if (!home_.Ready()) throw std::runtime_error("cannot prepare the server's home");
        cpu_set_t own;
        CPU_ZERO(&own);
        ::sched_getaffinity(0, sizeof(own), &own);
        if (const char* cpus = std::getenv("ZORVA_SCAN_CPUS")) {
            // The child inherits the mask at its start; the benchmark itself
            // goes back to every CPU right after.
            cpu_set_t only;
            CPU_ZERO(&only);
            std::stringstream list(cpus);
            std::string cpu;
            while (std::getline(list, cpu, ',')) CPU_SET(std::atoi(cpu.c_str()), &only);
            ::sched_setaffinity(0, sizeof(only), &only);
        }
        process_ = home_.Start("scan");
        ::sched_setaffinity(0, sizeof(own), &own);
        if (!process_->Started() || !home_.WaitUntilServing(*process_))
            throw std::runtime_error("the server did not answer");
    }

    int MusicTotal(double* milliseconds = nullptr) {
        const auto start = Clock::now();
        const test::RawHttpReply reply = home_.Get("/zorva/Media/music?limit=20", 30000);
        if (milliseconds != nullptr)
            *milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        int64_t total = -1;
        JsonObject::FromValue(JsonValue::Parse(reply.body)).GetInt64("total", total);
        return static_cast<int>(total);
    }

    int StoredVideos() {
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + home_.DatabasePath() + ";mode=readonly;timeout=30");
        int count = 0;
        session << "SELECT COUNT(*) FROM objects WHERE class_id = 7 AND status != 5", soci::into(count);
        return count;
    }

    test::MediaServerHome& Home() { return home_; }
    Library& Files() { return library_; }
    pid_t Pid() const { return process_->Pid(); }
    bool scanned = false;

private:
    Library library_;
    // ZORVA_SCAN_LOG sets the server's log level (LOG shows each import
    // step); the log is then kept as build/bench/scan-server.log.
    test::MediaServerHome home_{std::getenv("ZORVA_SCAN_LOG") != nullptr ? std::getenv("ZORVA_SCAN_LOG") : "WARN"};
    std::unique_ptr<test::MediaServerProcess> process_;
};

Server& TheServer() {
    static Server server;
    return server;
}

void BM_ScanLibrary(benchmark::State& state) {
    Server& server = TheServer();
    const Library& library = server.Files();
    const int files = library.tracks + library.videos;
    for (auto _ : state) {
        std::vector<double> pages;
        double firstTrack = -1;
        int tracks = 0;
        int videos = 0;
        const double loadStart = LoadAverage();
        const double cpuStart = CpuSeconds(server.Pid());
        Sampler sampler(server.Pid());
        const auto start = Clock::now();
        const test::RawHttpReply added =
            server.Home().Get("/zorva/Controller/AddWatchFolder?path=" + library.root, 30000);
        if (added.body.find("\"success\"") == std::string::npos) {
            state.SkipWithError(("AddWatchFolder: " + added.body).c_str());
            return;
        }
        const auto limit = start + std::chrono::seconds(kScanLimitSeconds);
        while (Clock::now() < limit) {
            double milliseconds = 0;
            tracks = server.MusicTotal(&milliseconds);
            pages.push_back(milliseconds);
            if (tracks > 0 && firstTrack < 0)
                firstTrack = std::chrono::duration<double>(Clock::now() - start).count();
            if (tracks >= library.tracks && (videos = server.StoredVideos()) >= library.videos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        server.scanned = true;
        state.counters["files"] = files;
        state.counters["files_per_s"] = files / seconds;
        const double cpu = CpuSeconds(server.Pid()) - cpuStart;
        state.counters["server_cpu_s"] = cpu;
        state.counters["files_per_cpu_s"] = cpu > 0 ? files / cpu : 0;
        state.counters["first_track_s"] = firstTrack;
        state.counters["missing_tracks"] = library.tracks - tracks;
        state.counters["missing_videos"] = library.videos - videos;
        state.counters["peak_rss_MiB"] = PeakMemoryMiB(server.Pid());
        state.counters["db_MiB"] = FileMiB(server.Home().DatabasePath()) +
                                   FileMiB(server.Home().DatabasePath() + "-wal");
        state.counters["music_page_p99_ms"] = Percentile(pages, 99);
        state.counters["load_start"] = loadStart;
        state.counters["load_end"] = LoadAverage();
        sampler.Finish();
        state.counters["peak_private_MiB"] = sampler.PeakPrivateMiB();
        state.counters["peak_threads"] = sampler.PeakThreads();
        // At rest: 20 s after the scan, then 10 s of watching, then private
        // memory again.
        std::this_thread::sleep_for(std::chrono::seconds(20));
        state.counters["rest_private_MiB"] = StatusField(server.Pid(), "RssAnon");
        state.counters["rest_resident_MiB"] = StatusField(server.Pid(), "VmRSS");
        state.counters["rest_threads"] = StatusField(server.Pid(), "Threads", false);
        const double restCpu = CpuSeconds(server.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["rest_cpu_percent"] = (CpuSeconds(server.Pid()) - restCpu) * 10.0;
        // The library hands memory back once it has come to rest, which may
        // fall just after the first sample.
        state.counters["rest_30s_private_MiB"] = StatusField(server.Pid(), "RssAnon");
        // The work that follows a scan (the metadata updater going through
        // the new videos) may still run at 30 s: at rest means two seconds
        // in a row with under 1% of a core, looked for up to 60 s more.
        const auto scanEnd = std::chrono::steady_clock::now() - std::chrono::seconds(30);
        for (int i = 0; i < 30; ++i) {
            const double before = CpuSeconds(server.Pid());
            std::this_thread::sleep_for(std::chrono::seconds(2));
            if (CpuSeconds(server.Pid()) - before < 0.02) break;
        }
        state.counters["at_rest_after_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - scanEnd).count();
        state.counters["at_rest_private_MiB"] = StatusField(server.Pid(), "RssAnon");
        state.counters["load_rest"] = LoadAverage();
    }
}
BENCHMARK(BM_ScanLibrary)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_NewFilesListed(benchmark::State& state) {
    Server& server = TheServer();
    if (!server.scanned) {
        state.SkipWithError("needs the scanned library");
        return;
    }
    const Library& library = server.Files();
    for (auto _ : state) {
        // A watch folder of its own, so that the generated library stays as
        // it was made for the next run.
        test::TempDir watched{"zorva-bench-new"};
        const test::RawHttpReply added =
            server.Home().Get("/zorva/Controller/AddWatchFolder?path=" + watched.Path(), 30000);
        if (added.body.find("\"success\"") == std::string::npos) {
            state.SkipWithError(("AddWatchFolder: " + added.body).c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int before = server.MusicTotal();
        Generator generator(library.sources, 7);
        int made = 0;
        const std::string folder = watched.Join("New");
        for (int album = 0; made < kNewFiles; ++album) {
            if (!generator.MakeAlbum(folder, 100000 + album, std::min(kTracksPerAlbum, kNewFiles - made), made)) {
                state.SkipWithError("cannot make the new files");
                return;
            }
        }
        const auto lastCopy = Clock::now();
        int total = before;
        const auto limit = lastCopy + std::chrono::seconds(120);
        while ((total = server.MusicTotal()) < before + kNewFiles && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double seconds = std::chrono::duration<double>(Clock::now() - lastCopy).count();
        // A little longer: a file listed twice would show by now.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        total = server.MusicTotal();
        state.SetIterationTime(seconds);
        state.counters["listed_after_last_copy_s"] = seconds;
        state.counters["missing"] = std::max(0, before + kNewFiles - total);
        state.counters["twice"] = std::max(0, total - before - kNewFiles);
    }
    if (std::getenv("ZORVA_SCAN_LOG") != nullptr) {
        boost::system::error_code ignored;
        bfs::copy_file(server.Home().LogFilePath(), test::BinaryDir() + "/../bench/scan-server.log",
                       bfs::copy_option::overwrite_if_exists, ignored);
    }
}
BENCHMARK(BM_NewFilesListed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
