#pragma once

#include <string>
#include <vector>

namespace bench {

// quendel-server serving a folder, in a process of its own so that neither
// its memory nor its buffers count as ours. The folder must hold a
// catalogue before it starts; the server reads it again for each request.
class ServerProcess
{
public:
    explicit ServerProcess(const std::string& site);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    // "http://127.0.0.1:PORT/", or empty when the server did not start.
    const std::string& Url() const { return m_url; }
    int Pid() const { return m_pid; }

private:
    int m_pid = 0;
    std::string m_url;
};

// The most resident memory another process has held so far (VmHWM), in
// bytes; 0 when unknown.
long long PeakResidentBytesOf(int pid);

// The MD5 of a file as md5sum prints it; empty when it cannot be read.
std::string Md5Sum(const std::string& path);

// One run of a program (no shell between), standard output and error to
// `log`: its wall time, its peak resident memory (and that of any process
// it waited for) and its exit status, -1 when it did not start or end.
struct ProcessRun
{
    double seconds = 0;
    long long peakBytes = 0;
    int status = -1;
};
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& log);

} // namespace bench
