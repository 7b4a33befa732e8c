// A throwaway PostgreSQL server for the tests of the shared store: initdb and
// pg_ctl into a temporary folder, listening on a free loopback port (its
// unix socket in that folder too), started at first use and stopped when the
// test program ends. Each test takes a fresh database of its own.
//
// PostgreSQL refuses to run as root: as root (CI), initdb and the server run
// as the system user "postgres" (made when missing) through runuser, and the
// folder is handed to that user. The binaries are the newest under
// /usr/lib/postgresql/*/bin (ASTERISM_PG_BIN names another folder). When
// they are missing the tests fail: scripts/bootstrap.sh installs them.
#pragma once

#include "postgres.hpp"
#include "temp_dir.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asterism::server::testing {

class PgCluster {
public:
    static constexpr const char* kUser = "asterism";
    static constexpr const char* kPassword = "cluster-Secret-9";

    // The one cluster of this test program; throws (so the test fails) when
    // PostgreSQL cannot be started.
    static PgCluster& shared() {
        static PgCluster cluster(false);
        return cluster;
    }

    // `durable`: fsync on, as a real server runs (tests leave it off: what
    // they check does not depend on the disk, and it is faster).
    explicit PgCluster(bool durable) {
        bin_ = find_bin();
        const std::filesystem::path data = dir_.path() / "data";
        data_ = data.string();
        const std::filesystem::path pwfile = dir_.path() / "password";
        std::ofstream(pwfile) << kPassword << "\n";
        if (::geteuid() == 0) hand_to_postgres_user();
        std::string log;
        if (run(as_owner({bin_ + "/initdb", "-D", data_, "-U", kUser, "--pwfile=" + pwfile.string(), "--auth-local=trust",
                          "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"}),
                &log) != 0) {
            throw std::runtime_error("PgCluster: initdb failed:\n" + log);
        }
        // A port taken between the probe and the start is tried again.
        for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
            port_ = free_port();
            const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " +
                                        dir_.path().string() + (durable ? "" : " -c fsync=off") + " -c max_connections=200";
            started_ = run(as_owner({bin_ + "/pg_ctl", "-D", data_, "-l", (dir_.path() / "log").string(), "-o", options, "-w",
                                     "-t", "60", "start"}),
                           &log) == 0;
        }
        if (!started_) {
            std::ifstream in(dir_.path() / "log");
            std::string server_log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            throw std::runtime_error("PgCluster: the server did not start:\n" + log + server_log);
        }
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // A new, empty database; its URI (with the password).
    std::string fresh_database() {
        const std::string name = "t" + std::to_string(++databases_);
        PgConnection admin(uri("postgres"));
        admin.exec(("CREATE DATABASE " + name).c_str());
        return uri(name);
    }

    std::string uri(const std::string& database) const {
        return "postgresql://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }
    unsigned short port() const { return port_; }

    // As its clients see it, the database of `uri` goes away (connections to
    // it are turned away and those open are ended) or comes back.
    void refuse_connections(const std::string& uri, bool refuse) {
        const std::string name = uri.substr(uri.rfind('/') + 1);
        PgConnection admin(this->uri("postgres"));
        admin.exec(("ALTER DATABASE " + name + " ALLOW_CONNECTIONS " + (refuse ? "false" : "true")).c_str());
        if (refuse) {
            admin.exec(("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = '" + name + "'").c_str());
        }
    }

    ~PgCluster() {
        if (started_) run(as_owner({bin_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"}));
    }

private:
    static std::string find_bin() {
        if (const char* env = std::getenv("ASTERISM_PG_BIN"); env && *env) return env;
        std::vector<std::filesystem::path> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            if (std::filesystem::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
        }
        if (found.empty()) {
            throw std::runtime_error(
                "PgCluster: no PostgreSQL server under /usr/lib/postgresql/*/bin; run scripts/bootstrap.sh "
                "(it installs Debian's postgresql) or set ASTERISM_PG_BIN");
        }
        // Versions are folder names: the longest, then the greatest, is the newest.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            const std::string x = a.parent_path().filename(), y = b.parent_path().filename();
            return x.size() != y.size() ? x.size() < y.size() : x < y;
        });
        return found.back().string();
    }

    void hand_to_postgres_user() {
        if (!::getpwnam("postgres")) {
            std::string log;
            if (run({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "postgres"}, &log) != 0) {
                throw std::runtime_error("PgCluster: cannot make the user postgres:\n" + log);
            }
        }
        const passwd* user = ::getpwnam("postgres");
        if (!user) throw std::runtime_error("PgCluster: no user postgres");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            if (::chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) {
                throw std::runtime_error("PgCluster: cannot hand " + entry.path().string() + " to postgres");
            }
        }
        if (::chown(dir_.path().c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("PgCluster: cannot hand " + dir_.path().string() + " to postgres");
        }
        as_postgres_ = true;
    }

    std::vector<std::string> as_owner(std::vector<std::string> args) const {
        if (!as_postgres_) return args;
        args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
        return args;
    }

    // Runs a command (searched on PATH, plus the sbin folders where runuser
    // and useradd live); returns its exit status, its output in `log`.
    static int run(const std::vector<std::string>& args, std::string* log = nullptr) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("PgCluster: pipe failed");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            const char* path = std::getenv("PATH");
            const std::string search = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
            ::setenv("PATH", search.c_str(), 1);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (log) *log = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static unsigned short free_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("PgCluster: no free port");
        }
        ::close(fd);
        return ntohs(address.sin_port);
    }

    TempDir dir_;
    std::string bin_, data_;
    unsigned short port_ = 0;
    bool as_postgres_ = false;
    bool started_ = false;
    int databases_ = 0;
};

// A loopback relay in front of a database that can stop passing bytes
// while keeping every connection open: to its clients, a database that
// stopped answering (stuck, or cut off without a reset).
class FreezingProxy {
public:
    // Relays to 127.0.0.1:`target`.
    explicit FreezingProxy(unsigned short target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("FreezingProxy: cannot listen");
        }
        port_ = ntohs(address.sin_port);
        accepter_ = std::thread([this] { accept_loop(); });
    }
    FreezingProxy(const FreezingProxy&) = delete;
    FreezingProxy& operator=(const FreezingProxy&) = delete;
    ~FreezingProxy() {
        stopping_ = true;
        accepter_.join();
        for (std::thread& t : relays_) t.join();
        ::close(listener_);
    }

    unsigned short port() const { return port_; }
    void freeze(bool frozen) { frozen_ = frozen; }
    // `uri` with its port replaced by the proxy's.
    std::string through(const std::string& uri) const {
        const std::size_t slash = uri.rfind('/');
        const std::size_t colon = uri.rfind(':', slash);
        return uri.substr(0, colon + 1) + std::to_string(port_) + uri.substr(slash);
    }

private:
    void accept_loop() {
        while (!stopping_) {
            pollfd fd{listener_, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(target_);
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                if (server >= 0) ::close(server);
                continue;
            }
            relays_.emplace_back([this, client, server] { relay(client, server); });
        }
    }

    void relay(int a, int b) {
        char buffer[16384];
        while (!stopping_) {
            if (frozen_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0) continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                closed = n <= 0 || ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
            }
            if (closed) break;
        }
        ::close(a);
        ::close(b);
    }

    unsigned short target_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> frozen_{false}, stopping_{false};
    std::thread accepter_;
    std::vector<std::thread> relays_;  // touched by the accepting thread only, until it is joined
};

}  // namespace asterism::server::testing
