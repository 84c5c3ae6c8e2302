// What the host noticed: problems (each kept once, with a count), the
// plug-in's log, the host calls it made, the last error per thread, and the
// thread roles the plug-in is told.

#include "instance_impl.h"

namespace quolva::host {

std::vector<std::string> Instance::problems() const
{
    std::lock_guard<std::mutex> lock(d->diagMutex);
    std::vector<std::string> out;
    for (const Problem& p : d->problems)
        out.push_back(p.message);
    return out;
}

std::vector<Problem> Instance::problemDetails() const
{
    std::lock_guard<std::mutex> lock(d->diagMutex);
    return d->problems;
}

void Instance::reportProblem(const std::string& message)
{
    d->problem(message);
}

void Instance::clearProblems()
{
    std::lock_guard<std::mutex> lock(d->diagMutex);
    d->problems.clear();
}

std::vector<LogEntry> Instance::logs() const
{
    std::lock_guard<std::mutex> lock(d->diagMutex);
    return d->logs;
}

HostCalls Instance::hostCalls() const
{
    std::lock_guard<std::mutex> lock(d->diagMutex);
    return d->calls;
}

std::string Instance::lastError() const
{
    std::lock_guard<std::mutex> lock(d->errorMutex);
    const auto it = d->lastErrors.find(std::this_thread::get_id());
    return it == d->lastErrors.end() ? std::string() : it->second;
}

void Instance::setEcho(bool problems, bool logs)
{
    std::lock_guard<std::mutex> lock(d->diagMutex);
    d->echoProblems = problems;
    d->echoLogs = logs;
}

bool Instance::isMainThread() const { return d->onMainThread(); }
bool Instance::isAudioThread() const { return d->onAudioThread(); }

} // namespace quolva::host
