// Runs one of the programs as a user would, for the benchmarks that time
// the whole program beside the part of it they time in-process.
#ifndef TROVASK_BENCH_PROGRAM_RUN_H
#define TROVASK_BENCH_PROGRAM_RUN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

extern char **environ;

struct program_run {
    double seconds = 1e30;
    double peak_mb = 0;
};

// Runs the program with stdin from in_path (or /dev/null) and stdout to
// /dev/null; exits when it fails.
inline program_run run_program(const std::vector<std::string> &args, const char *in_path)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path ? in_path : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    program_run result;
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << args[0] << "\n";
        std::exit(1);
    }
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peak_mb = usage.ru_maxrss / 1024.0;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << args[0] << " failed\n";
        std::exit(1);
    }
    return result;
}

inline void keep_best(program_run &best, const program_run &run)
{
    if (run.seconds < best.seconds)
        best = run;
}

// The directory of the programs, beside the bench directory of argv0.
inline std::string program_dir(const std::string &argv0)
{
    return argv0.substr(0, argv0.find_last_of('/') + 1) + "../";
}

#endif
