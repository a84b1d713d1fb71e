// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uThrdEnumFiles.h"

#include "files/uSupportedFiles.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Searches the chosen folders on background threads for the files a page takes. The master thread
// reads those folders itself, then queues their subfolders; a worker takes one subfolder from the
// queue and walks its whole tree. Workers filter what they found, append it to the shared
// TEnumFilesState under its lock and report to the master by message. The master joins a finished
// worker and starts another while folders remain queued. Results can be taken while the search
// runs, and destroying the search joins its threads before the shared state goes away.
constexpr long c_Iso9660SuperMagic = 0x9660;
constexpr long c_UdfSuperMagic = 0x15013346;

bool ReadNumber(const std::string &APathFileName, long &AValue)
{
    FILE *file = std::fopen(APathFileName.c_str(), "r");
    if (file == nullptr)
        return false;
    const bool ok = std::fscanf(file, "%ld", &AValue) == 1;
    std::fclose(file);
    return ok;
}

// Accepts "cpu0" and "cpu12" but not "cpu" or neighbours such as "cpufreq", which describe no
// processor.
bool IsCpuEntry(const char *AName)
{
    if (std::strncmp(AName, "cpu", 3) != 0 || AName[3] == '\0')
        return false;
    for (const char *p = AName + 3; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

// Hardware threads of one core report the same pair and the set keeps it once: 8 logical
// processors with 2 threads per core leave 4 pairs. A processor lacking either number is left out.
void AddSysfsCores(const std::string &ACpuDir, std::set<std::pair<long, long>> &ACores)
{
    DIR *dir = opendir(ACpuDir.c_str());
    if (dir == nullptr)
        return;
    while (const dirent *entry = readdir(dir)) {
        if (!IsCpuEntry(entry->d_name))
            continue;
        const std::string topology = ACpuDir + entry->d_name + "/topology/";
        long package = 0;
        long core = 0;
        if (ReadNumber(topology + "physical_package_id", package) && ReadNumber(topology + "core_id", core))
            ACores.emplace(package, core);
    }
    closedir(dir);
}

// The "physical id" and "core id" lines of each processor record.
void AddCpuinfoCores(FILE *AFile, std::set<std::pair<long, long>> &ACores)
{
    char line[512];
    long package = 0;
    // -1 means that no "core id" was seen in this record, since 0 is a valid core number.
    long core = -1;
    const auto valueOf = [](const char *ALine) {
        return std::strtol(std::strchr(ALine, ':') + 1, nullptr, 10);
    };
    while (std::fgets(line, sizeof line, AFile) != nullptr) {
        const bool hasColon = std::strchr(line, ':') != nullptr;
        if (hasColon && std::strncmp(line, "physical id", 11) == 0) {
            package = valueOf(line);
        } else if (hasColon && std::strncmp(line, "core id", 7) == 0) {
            core = valueOf(line);
        } else if (line[0] == '\n') {
            // A blank line ends a record. The resets keep the next record from inheriting values
            // from this one when it lacks a line of its own.
            if (core >= 0)
                ACores.emplace(package, core);
            package = 0;
            core = -1;
        }
    }
    if (core >= 0)
        ACores.emplace(package, core);
}

// Reads one folder: regular files (also through symlinks) into AFiles, the
// names of real subfolders into ASubfolders when given. Hidden entries are
// skipped, and so are symlinked folders, which could form loops.
void ReadFolder(const std::string &APath, QStringList &AFiles, std::vector<std::string> *ASubfolders,
                const std::atomic<bool> &ATerminated)
{
    DIR *dir = opendir(APath.c_str());
    if (dir == nullptr)
        return;
    const int fd = dirfd(dir);
    std::string pathFileName = APath;
    while (const dirent *entry = readdir(dir)) {
        // Tested for each entry, so a stop takes effect inside a large folder too.
        if (ATerminated.load(std::memory_order_relaxed))
            break;
        const char *name = entry->d_name;
        if (name[0] == '.')
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        // Some file systems don't report the type. This stat doesn't follow links, so a link is
        // still recognised as one below.
        if (type == DT_UNKNOWN) {
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = IFTODT(st.st_mode);
        }
        if (type == DT_LNK) {
            if (fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            type = DT_REG;
        }
        if (type == DT_REG) {
            // One buffer serves all entries, cut back to the folder part each time. fromRawData
            // doesn't copy, but decodeName builds its own string before the buffer changes.
            pathFileName.resize(APath.size());
            pathFileName += name;
            AFiles.append(QFile::decodeName(
                QByteArray::fromRawData(pathFileName.data(), static_cast<qsizetype>(pathFileName.size()))));
        } else if (type == DT_DIR && ASubfolders != nullptr) {
            ASubfolders->emplace_back(name);
        }
    }
    closedir(dir);
}

// The hook runs on the calling thread, so several workers can be inside it at the same time.
void NotifyFolderRead(const TEnumFilesState &AState, const std::string &APath)
{
    if (AState.FolderReadHook)
        AState.FolderReadHook(QFile::decodeName(QByteArray::fromStdString(APath)));
}

// APath ends with '/'; it is restored on return. Each folder is read and
// closed before its subfolders, so deep trees hold one descriptor at a time.
void SearchFolderTree(std::string &APath, QStringList &AFiles, const TEnumFilesState &AState)
{
    std::vector<std::string> subfolders;
    ReadFolder(APath, AFiles, &subfolders, AState.Terminated);
    NotifyFolderRead(AState, APath);
    const size_t length = APath.size();
    for (const std::string &subfolder : subfolders) {
        if (AState.Terminated.load(std::memory_order_relaxed))
            break;
        // "/music/" plus "a" becomes "/music/a/" for the call; the resize then cuts back to the 7
        // characters of "/music/".
        APath += subfolder;
        APath += '/';
        SearchFolderTree(APath, AFiles, AState);
        APath.resize(length);
    }
}

std::string EncodeFolder(const QString &AFolder)
{
    std::string path = QFile::encodeName(AFolder).toStdString();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// On Linux the nice value belongs to the single thread, so passing the thread ID leaves the
// program's other threads at their priority.
void LowerThreadPriority()
{
    const pid_t tid = gettid();
    // -1 can be a real priority, so only errno, cleared beforehand, tells a failure.
    errno = 0;
    const int priority = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), priority + 1);
}

struct TThreadMessage {
    int Code = 0;
    int LParam = 0;
};

// The master's thread message queue; it exists before the master posts to it.
class TThreadMessageQueue {
public:
    void Post(int ACode, int ALParam = 0)
    {
        {
            const std::lock_guard lock(FLock);
            FMessages.push_back({ACode, ALParam});
        }
        FSignal.notify_one();
    }
    // Blocks without a time limit, so the caller must know that a message is due. One posted
    // before the wait is found too.
    TThreadMessage Get()
    {
        std::unique_lock lock(FLock);
        FSignal.wait(lock, [this] { return !FMessages.empty(); });
        const TThreadMessage message = FMessages.front();
        FMessages.pop_front();
        return message;
    }

private:
    std::mutex FLock;
    std::condition_variable FSignal;
    std::deque<TThreadMessage> FMessages;
};

} // namespace

// Asks sysfs first and /proc/cpuinfo only when that gives no pair. The result is at least 1, so it
// can serve as a number of workers.
int GetNumberOfPhysicalProcessorCores(const QString &ARoot)
{
    const std::string root = QFile::encodeName(ARoot).toStdString();
    std::set<std::pair<long, long>> cores;
    AddSysfsCores(root + "/sys/devices/system/cpu/", cores);
    if (!cores.empty())
        return static_cast<int>(cores.size());

    FILE *file = std::fopen((root + "/proc/cpuinfo").c_str(), "r");
    if (file == nullptr) {
        DebugErrorMessageBox(nullptr, errno, QStringLiteral("GetNumberOfPhysicalProcessorCores (1)"));
        return 1;
    }
    AddCpuinfoCores(file, cores);
    std::fclose(file);
    if (cores.empty()) {
        DebugErrorMessageBox(nullptr, ENODATA, QStringLiteral("GetNumberOfPhysicalProcessorCores (2)"));
        return 1;
    }
    return static_cast<int>(cores.size());
}

// Tries the file system type first, then judges by the device or type of the mount that holds the
// path. A path that can't be resolved counts as not optical.
bool IsOpticalDrive(const QString &APath)
{
    const QByteArray path = QFile::encodeName(APath);
    struct statfs fs;
    if (statfs(path.constData(), &fs) == 0 && (static_cast<long>(fs.f_type) == c_Iso9660SuperMagic ||
                                               static_cast<long>(fs.f_type) == c_UdfSuperMagic))
        return true;

    // The mount table lists real paths, so links must be resolved before the comparison.
    char *real = realpath(path.constData(), nullptr);
    if (real == nullptr)
        return false;
    const std::string target(real);
    std::free(real);
    FILE *mounts = setmntent("/proc/self/mounts", "r");
    if (mounts == nullptr)
        return false;
    bool optical = false;
    size_t bestLength = 0;
    mntent entry;
    char buffer[4096];
    while (getmntent_r(mounts, &entry, buffer, sizeof buffer) != nullptr) {
        const std::string dir = entry.mnt_dir;
        // The added '/' keeps "/media/disc2" from matching the mount "/media/disc".
        const bool contains = dir == "/" || target == dir || target.starts_with(dir + '/');
        // The longest mount point wins: for "/media/disc/a", "/media/disc" (11 characters) beats
        // "/" (1). On a tie the later entry wins, as a later mount hides the earlier one.
        if (!contains || dir.size() < bestLength)
            continue;
        bestLength = dir.size();
        optical = std::strncmp(entry.mnt_fsname, "/dev/sr", 7) == 0 ||
                  std::strcmp(entry.mnt_type, "iso9660") == 0 || std::strcmp(entry.mnt_type, "udf") == 0;
    }
    endmntent(mounts);
    return optical;
}

// Handles one queued folder and ends; the next folder gets a new object. The thread works on this
// object, so it can't be copied and its destructor waits.
class TEnumFilesWorkerThread {
public:
    TEnumFilesWorkerThread(TEnumFilesState &AState, TThreadMessageQueue &AMasterQueue, int AThreadID,
                           int APageIndex)
        : FState(AState), FMasterQueue(AMasterQueue), FThreadID(AThreadID), FPageIndex(APageIndex)
    {
    }
    ~TEnumFilesWorkerThread()
    {
        if (FThread.joinable())
            FThread.join();
    }
    TEnumFilesWorkerThread(const TEnumFilesWorkerThread &) = delete;
    TEnumFilesWorkerThread &operator=(const TEnumFilesWorkerThread &) = delete;

    void Start()
    {
        FThread = std::thread([this] { Execute(); });
    }

private:
    void Execute()
    {
        LowerThreadPriority();
        try {
            QString folder;
            {
                // Another worker may have taken the last folder since the master looked at the
                // queue; this one then does nothing but report.
                const std::lock_guard lock(FState.Lock);
                if (!FState.FolderQueue.isEmpty())
                    folder = FState.FolderQueue.takeFirst();
            }
            if (!folder.isEmpty() && !FState.Terminated) {
                std::string path = EncodeFolder(folder);
                SearchFolderTree(path, FFoundFiles, FState);
                GetSupportedFiles(FFoundFiles, FPageIndex, nullptr);
                const std::lock_guard lock(FState.Lock);
                FState.FoundFiles.append(std::move(FFoundFiles));
            }
        } catch (...) {
            // The master waits for this worker's report whatever happened.
        }
        FFoundFiles.clear();
        // Must stay the last step: on this message the master destroys the worker, whose
        // destructor waits for this thread.
        FMasterQueue.Post(TSM_WORKERTHREADFINISHED, FThreadID);
    }

    TEnumFilesState &FState;
    TThreadMessageQueue &FMasterQueue;
    const int FThreadID;
    const int FPageIndex;
    QStringList FFoundFiles;
    std::thread FThread;
};

// The worker is held by pointer so that its address, which the running thread uses, never changes.
struct TWorkerThreadInfo {
    bool Active = false;
    int ThreadID = 0;
    std::unique_ptr<TEnumFilesWorkerThread> Thread;
};

class TEnumFilesMasterThread {
public:
    TEnumFilesMasterThread(TEnumFilesState &AState, bool AIncludeSubfolders, int APageIndex,
                           QObject *ASearchingWnd, std::function<void()> AOnEnd)
        : FState(AState), FIncludeSubfolders(AIncludeSubfolders), FPageIndex(APageIndex),
          FSearchingWnd(ASearchingWnd), FOnEnd(std::move(AOnEnd))
    {
    }
    ~TEnumFilesMasterThread()
    {
        if (FThread.joinable())
            FThread.join();
    }
    TEnumFilesMasterThread(const TEnumFilesMasterThread &) = delete;
    TEnumFilesMasterThread &operator=(const TEnumFilesMasterThread &) = delete;

    void Start()
    {
        FThread = std::thread([this] { Execute(); });
    }

    std::atomic<int> FMaxWorkers{0};
    std::atomic<int> FWorkersStarted{0};
    std::atomic<int> FPeakActiveWorkers{0};

private:
    void Execute()
    {
        try {
            Search();
        } catch (...) {
            // The end below must happen after an exception too.
        }
        // Destroying the workers joins them, so no thread adds files after the end is announced.
        // After an exception some may still be running here.
        FWorkers.clear();
        PostMessage(FSearchingWnd, WM_CLOSE, 1, 0);
        if (FOnEnd)
            FOnEnd();
    }

    // Publishes the files lying directly in the chosen folders, then either counts those deeper
    // down or lets workers search and handles messages until none is active.
    void Search()
    {
        int maxWorkers = GetNumberOfPhysicalProcessorCores();
        QStringList folders;
        {
            const std::lock_guard lock(FState.Lock);
            // The queue is used again later for the subfolders. A moved-from list has no
            // guaranteed content, hence the clear.
            folders = std::move(FState.FolderQueue);
            FState.FolderQueue.clear();
        }
        // Parallel reads would make an optical drive seek back and forth. Only the first folder
        // decides.
        if (maxWorkers > 1 && !folders.isEmpty() && IsOpticalDrive(folders.first()))
            maxWorkers = 1;
        FMaxWorkers = maxWorkers;

        QStringList files;
        QStringList subfolders;
        for (const QString &folder : std::as_const(folders)) {
            if (FState.Terminated)
                break;
            const std::string path = EncodeFolder(folder);
            std::vector<std::string> names;
            ReadFolder(path, files, &names, FState.Terminated);
            NotifyFolderRead(FState, path);
            for (const std::string &name : names)
                subfolders.append(QFile::decodeName(QByteArray::fromStdString(path + name + '/')));
        }
        GetSupportedFiles(files, FPageIndex, nullptr);
        // Taken after the filter and before the list is moved away, as both change the answer.
        const bool noneDirectly = files.isEmpty();
        {
            const std::lock_guard lock(FState.Lock);
            FState.FoundFiles.append(std::move(files));
            if (FIncludeSubfolders)
                FState.FolderQueue = subfolders;
        }
        if (!FIncludeSubfolders && noneDirectly)
            CountFilesInSubfolders(subfolders);
        if (!FIncludeSubfolders || FState.Terminated)
            return;

        // With 4 cores, 10 subfolders give 4 slots and 3 give 3. Without subfolders one worker
        // still starts, finds the queue empty and reports, which ends the loop in the usual way.
        const qsizetype slots = subfolders.isEmpty() ? 1 : std::min<qsizetype>(subfolders.size(), maxWorkers);
        FPool = subfolders.size() > maxWorkers;
        FWorkers.resize(static_cast<size_t>(slots));
        FMessages.Post(TSM_STARTWORKERTHREADS);
        while (!FShutDown) {
            const TThreadMessage message = FMessages.Get();
            switch (message.Code) {
            case TSM_STARTWORKERTHREADS:
                for (size_t slot = 0; slot < FWorkers.size() && !FState.Terminated; ++slot)
                    StartWorker(slot);
                // Without an active worker no finish message would come, and Get would wait
                // forever.
                if (FActiveWorkers == 0)
                    FShutDown = true;
                break;
            case TSM_WORKERTHREADFINISHED:
                WorkerFinished(message.LParam);
                break;
            case TSM_SHUTDOWN:
                FShutDown = true;
                break;
            default:
                break;
            }
        }
    }

    // Nothing lies directly in the folders: how many files for the page lie
    // below them tells the user what ticking "Include subfolders" would add.
    void CountFilesInSubfolders(const QStringList &ASubfolders)
    {
        int count = 0;
        for (const QString &folder : ASubfolders) {
            if (FState.Terminated)
                return;
            std::string path = EncodeFolder(folder);
            QStringList found;
            SearchFolderTree(path, found, FState);
            GetSupportedFiles(found, FPageIndex, nullptr);
            count += static_cast<int>(found.size());
        }
        FState.FilesInSubfolders = count;
    }

    void StartWorker(size_t ASlot)
    {
        // IDs count up and aren't reused for a refilled slot, so a message matches one worker
        // only.
        const int threadID = ++FLastThreadID;
        auto worker = std::make_unique<TEnumFilesWorkerThread>(FState, FMessages, threadID, FPageIndex);
        // std::thread throws when the system can't create another thread. The slot stays inactive
        // and the other workers carry on.
        try {
            worker->Start();
        } catch (const std::system_error &) {
            return;
        }
        // Filling the slot after the start is early enough, because this same thread handles the
        // worker's finish message later.
        TWorkerThreadInfo &info = FWorkers[ASlot];
        info.Active = true;
        info.ThreadID = threadID;
        info.Thread = std::move(worker);
        ++FActiveWorkers;
        ++FWorkersStarted;
        FPeakActiveWorkers = std::max(FPeakActiveWorkers.load(), FActiveWorkers);
    }

    // Resetting the slot joins the thread, and the same slot gets a new worker while folders are
    // queued: 10 folders in 4 slots start as 4, the rest follow one by one.
    void WorkerFinished(int AThreadID)
    {
        const auto it =
            std::find_if(FWorkers.begin(), FWorkers.end(), [AThreadID](const TWorkerThreadInfo &AInfo) {
                return AInfo.Active && AInfo.ThreadID == AThreadID;
            });
        if (it == FWorkers.end())
            return;
        *it = TWorkerThreadInfo();
        --FActiveWorkers;
        if (!FState.Terminated) {
            bool queued = false;
            {
                const std::lock_guard lock(FState.Lock);
                queued = !FState.FolderQueue.isEmpty();
            }
            if (queued)
                StartWorker(static_cast<size_t>(it - FWorkers.begin()));
        }
        // Tested after the possible restart, so a newly started worker keeps the loop going.
        if (FActiveWorkers == 0)
            FMessages.Post(TSM_SHUTDOWN);
    }

    TEnumFilesState &FState;
    const bool FIncludeSubfolders;
    const int FPageIndex;
    QObject *const FSearchingWnd;
    const std::function<void()> FOnEnd;
    // Declared before FWorkers and so destroyed after them, since workers post to it until joined.
    TThreadMessageQueue FMessages;
    std::vector<TWorkerThreadInfo> FWorkers;
    int FActiveWorkers = 0;
    int FLastThreadID = 0;
    bool FShutDown = false;
    bool FPool = false;
    std::thread FThread;
};

// No thread runs before Start. The end handler is queued, so the search may be gone when its turn
// comes; the shared flag outlives the search and tells it to do nothing.
TEnumFilesSearch::TEnumFilesSearch(const QStringList &AFolders, bool AIncludeSubfolders, int APageIndex,
                                   QObject *ASearchingWnd, QObject *AContext, std::function<void()> AOnDone)
    : FAlive(std::make_shared<std::atomic<bool>>(true))
{
    FState.FolderQueue = AFolders;
    auto onEnd = [alive = FAlive, context = AContext, onDone = std::move(AOnDone)] {
        if (context == nullptr || !onDone)
            return;
        QMetaObject::invokeMethod(
            context,
            [alive, onDone] {
                if (*alive)
                    onDone();
            },
            Qt::QueuedConnection);
    };
    FMaster = std::make_unique<TEnumFilesMasterThread>(FState, AIncludeSubfolders, APageIndex, ASearchingWnd,
                                                       std::move(onEnd));
}

// The order matters: the threads are told to stop, then joined while FState still exists, and last
// an end handler queued in the meantime is switched off.
TEnumFilesSearch::~TEnumFilesSearch()
{
    Terminate();
    FMaster.reset();
    *FAlive = false;
}

void TEnumFilesSearch::Start()
{
    // Assigning to a std::thread that is still joinable ends the program, so repeated calls do
    // nothing.
    if (!FStarted) {
        FStarted = true;
        FMaster->Start();
    }
}

void TEnumFilesSearch::Terminate()
{
    FState.Terminated = true;
}

bool TEnumFilesSearch::Terminated() const
{
    return FState.Terminated;
}

// Swaps in an empty list, so the lock is held briefly and nothing taken is given again.
QStringList TEnumFilesSearch::TakeFoundFiles()
{
    const std::lock_guard lock(FState.Lock);
    return std::exchange(FState.FoundFiles, QStringList());
}

void TEnumFilesSearch::SetFolderReadHook(std::function<void(const QString &)> AHook)
{
    FState.FolderReadHook = std::move(AHook);
}

// Stays 0 when subfolders are included or files were found directly.
int TEnumFilesSearch::FilesInSubfolders() const
{
    return FState.FilesInSubfolders;
}

// 0 until the master has settled the number; 1 for an optical drive.
int TEnumFilesSearch::MaxWorkers() const
{
    return FMaster->FMaxWorkers;
}

int TEnumFilesSearch::WorkersStarted() const
{
    return FMaster->FWorkersStarted;
}

int TEnumFilesSearch::PeakActiveWorkers() const
{
    return FMaster->FPeakActiveWorkers;
}
