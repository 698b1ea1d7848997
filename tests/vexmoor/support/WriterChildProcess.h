#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrune::test
{
/**
    A program the kill tests start with its standard output on a pipe, read line by line, and kill with SIGKILL
    (at the latest when the object goes), wherever it is.
*/
class WriterChildProcess
{
public:
    WriterChildProcess (const char* program, const std::vector<std::string>& arguments)
    {
        int pipeEnds[2];
        EXPECT_EQ (::pipe (pipeEnds), 0);
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (pipeEnds[1], STDOUT_FILENO);
            ::close (pipeEnds[0]);
            std::vector<char*> argv { const_cast<char*> (program) };
            for (const auto& argument : arguments)
                argv.push_back (const_cast<char*> (argument.c_str()));
            argv.push_back (nullptr);
            ::execv (program, argv.data());
            ::_exit (127);
        }
        ::close (pipeEnds[1]);
        output = ::fdopen (pipeEnds[0], "r");
    }

    ~WriterChildProcess()
    {
        kill();
        if (output != nullptr)
            ::fclose (output);
    }

    WriterChildProcess (const WriterChildProcess&) = delete;
    WriterChildProcess& operator= (const WriterChildProcess&) = delete;

    /** The next line it said, without its line feed; nothing when it ended first. */
    std::optional<std::string> readLine()
    {
        char line[256];
        if (::fgets (line, sizeof (line), output) == nullptr)
            return std::nullopt;
        std::string text (line);
        if (! text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "it ended before the kill";
        pid = -1;
    }

private:
    pid_t pid = -1;
    FILE* output = nullptr;
};
} // namespace kestrune::test
