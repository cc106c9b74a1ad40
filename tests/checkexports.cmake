# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Checks the dynamic symbol table of the library: the public classes and their
# meta-objects are exported, and nothing else is.
#   cmake -DLIBRARY=path/to/libNetworkOperation.so [-DSANITIZE=ON] -P checkexports.cmake

find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D -C --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(required
    "NetworkDownloads::NetworkDownloads()"
    "NetworkDownloads::~NetworkDownloads()"
    "NetworkDownloads::downloadFile(QString const&, QString const&, QString const&, QString&)"
    "NetworkDownloads::downloadInfo(QString&, QString const&)"
    "NetworkDownloads::getNameByUrl(QString const&) const"
    "NetworkDownloads::getRandomName() const"
    "NetworkDownloads::removeStaleTemporaryFiles(QString const&, QString const&, QDateTime const&)"
    "NetworkDownloads::cancel()"
    "NetworkDownloads::sigProgress(long long, long long)"
    "NetworkDownloads::staticMetaObject"
    "NetworkDownloads::metaObject() const"
    "NetworkDownloads::qt_metacast(char const*)"
    "NetworkDownloads::qt_metacall(QMetaObject::Call, int, void**)"
    "NetworkDownloads::downloadFile(QString const&, QString const&, QString const&, QString&, DownloadOptions const&, DownloadDetails*)"
    "NetworkDownloads::downloadInfo(QString&, QString const&, DownloadOptions const&, DownloadDetails*)"
    "NetworkDownloads::downloadTo(QIODevice*, QString const&, QString&, DownloadOptions const&, DownloadDetails*)"
    "DownloadOptions::DownloadOptions()"
    "DownloadOptions::DownloadOptions(DownloadOptions const&)"
    "DownloadOptions::DownloadOptions(DownloadOptions&&)"
    "DownloadOptions::~DownloadOptions()"
    "DownloadOptions::setFileNameChooser(std::function<QString (DownloadDetails const&)> const&)"
    "DownloadOptions::setSharedMaximumRate(long long)"
    "DownloadOptions::sharedMaximumRate() const"
    "DownloadOptions::fileNameChooser() const"
    "DownloadOptions::operator=(DownloadOptions const&)"
    "DownloadOptions::operator=(DownloadOptions&&)"
    "DownloadOptions::setRawHeader(QByteArray const&, QByteArray const&)"
    "DownloadOptions::rawHeader(QByteArray const&) const"
    "DownloadOptions::rawHeaderList() const"
    "DownloadOptions::setUserAgent(QByteArray const&)"
    "DownloadOptions::userAgent() const"
    "DownloadOptions::setInactivityTimeout(int)"
    "DownloadOptions::inactivityTimeout() const"
    "DownloadOptions::setTransferTimeout(int)"
    "DownloadOptions::transferTimeout() const"
    "DownloadOptions::setMaximumSize(long long)"
    "DownloadOptions::maximumSize() const"
    "DownloadOptions::setResume(bool)"
    "DownloadOptions::resume() const"
    "DownloadOptions::setReplaceOnSuccess(bool)"
    "DownloadOptions::replaceOnSuccess() const"
    "DownloadOptions::setSyncOnCommit(bool)"
    "DownloadOptions::syncOnCommit() const"
    "DownloadOptions::setOverwriteExisting(bool)"
    "DownloadOptions::overwriteExisting() const"
    "DownloadOptions::setExpectedChecksum(QCryptographicHash::Algorithm, QByteArray const&)"
    "DownloadOptions::expectedChecksum() const"
    "DownloadOptions::expectedChecksumAlgorithm() const"
    "DownloadOptions::setPartialFileTag(QString const&)"
    "DownloadOptions::partialFileTag() const"
    "DownloadOptions::setPartialFilePersistent(bool)"
    "DownloadOptions::partialFilePersistent() const"
    "DownloadOptions::setNetworkAccessManager(QNetworkAccessManager*)"
    "DownloadOptions::networkAccessManager() const"
    "DownloadOptions::setHttp2(DownloadOptions::Http2)"
    "DownloadOptions::http2() const"
    "DownloadOptions::setSslConfiguration(QSslConfiguration const&)"
    "DownloadOptions::sslConfiguration() const"
    "DownloadOptions::setIgnoredSslErrors(QList<QSslError> const&)"
    "DownloadOptions::ignoredSslErrors() const"
    "DownloadOptions::setMaximumRate(long long)"
    "DownloadOptions::maximumRate() const"
    "DownloadOptions::setConnectionsPerFile(int)"
    "DownloadOptions::connectionsPerFile() const"
    "DownloadOptions::setMinimumSegmentSize(long long)"
    "DownloadOptions::minimumSegmentSize() const"
    "DownloadOptions::setPauseHold(int)"
    "DownloadOptions::pauseHold() const"
    "DownloadOptions::setIfNoneMatch(QByteArray const&)"
    "DownloadOptions::ifNoneMatch() const"
    "DownloadOptions::setIfModifiedSince(QDateTime const&)"
    "DownloadOptions::ifModifiedSince() const"
    "DownloadOptions::setOnlyIfModified(bool)"
    "DownloadOptions::onlyIfModified() const"
    "DownloadOptions::setPreserveModificationTime(bool)"
    "DownloadOptions::preserveModificationTime() const"
    "DownloadDetails::DownloadDetails()"
    "DownloadDetails::DownloadDetails(DownloadDetails const&)"
    "DownloadDetails::DownloadDetails(DownloadDetails&&)"
    "DownloadDetails::~DownloadDetails()"
    "DownloadDetails::operator=(DownloadDetails const&)"
    "DownloadDetails::operator=(DownloadDetails&&)"
    "DownloadDetails::error() const"
    "DownloadDetails::networkError() const"
    "DownloadDetails::notModified() const"
    "DownloadDetails::httpStatus() const"
    "DownloadDetails::reasonPhrase() const"
    "DownloadDetails::finalUrl() const"
    "DownloadDetails::rawHeader(QByteArray const&) const"
    "DownloadDetails::rawHeaderPairs() const"
    "DownloadDetails::bytesReceived() const"
    "DownloadDetails::resumedFrom() const"
    "DownloadDetails::fileErrorString() const"
    "DownloadDetails::checksum() const"
    "DownloadDetails::partialFilePath() const"
    "DownloadDetails::wasCanceled() const"
    "DownloadDetails::textCutAtNul() const"
    "DownloadDetails::httpVersion() const"
    "NetworkDownloadTask::NetworkDownloadTask(QObject*)"
    "NetworkDownloadTask::~NetworkDownloadTask()"
    "NetworkDownloadTask::startFile(QString const&, QString const&, QString const&, DownloadOptions const&)"
    "NetworkDownloadTask::startText(QString const&, DownloadOptions const&)"
    "NetworkDownloadTask::startTo(QIODevice*, QString const&, DownloadOptions const&)"
    "NetworkDownloadTask::isRunning() const"
    "NetworkDownloadTask::result() const"
    "NetworkDownloadTask::error() const"
    "NetworkDownloadTask::succeeded() const"
    "NetworkDownloadTask::resultCode() const"
    "NetworkDownloadTask::errorKind() const"
    "NetworkDownloadTask::errorString() const"
    "NetworkDownloadTask::text() const"
    "NetworkDownloadTask::url() const"
    "NetworkDownloadTask::filePath() const"
    "NetworkDownloadTask::filePathChanged(QString const&)"
    "NetworkDownloadTask::details() const"
    "NetworkDownloadTask::bytesReceived() const"
    "NetworkDownloadTask::bytesTotal() const"
    "NetworkDownloadTask::cancel()"
    "NetworkDownloadTask::pause()"
    "NetworkDownloadTask::resume()"
    "NetworkDownloadTask::isPaused() const"
    "NetworkDownloadTask::pausedChanged(bool)"
    "NetworkDownloadTask::progress(long long, long long)"
    "NetworkDownloadTask::finished()"
    "NetworkDownloadTask::runningChanged(bool)"
    "NetworkDownloadTask::staticMetaObject"
    "NetworkDownloadTask::metaObject() const"
    "NetworkDownloadTask::qt_metacast(char const*)"
    "NetworkDownloadTask::qt_metacall(QMetaObject::Call, int, void**)"
    "NetworkDownloadQueue::NetworkDownloadQueue(QObject*)"
    "NetworkDownloadQueue::~NetworkDownloadQueue()"
    "NetworkDownloadQueue::setMaximumRunning(int)"
    "NetworkDownloadQueue::maximumRunning() const"
    "NetworkDownloadQueue::setMaximumPerServer(int)"
    "NetworkDownloadQueue::maximumPerServer() const"
    "NetworkDownloadQueue::setHttp2TasksPerTurn(int)"
    "NetworkDownloadQueue::http2TasksPerTurn() const"
    "NetworkDownloadQueue::setNetworkAccessManagers(QList<QNetworkAccessManager*> const&)"
    "NetworkDownloadQueue::networkAccessManagers() const"
    "NetworkDownloadQueue::addTask(NetworkDownloadTask*, QString const&)"
    "NetworkDownloadQueue::removeTask(NetworkDownloadTask*)"
    "NetworkDownloadQueue::setOptions(DownloadOptions const&)"
    "NetworkDownloadQueue::options() const"
    "NetworkDownloadQueue::setAutoDelete(bool)"
    "NetworkDownloadQueue::autoDelete() const"
    "NetworkDownloadQueue::addFile(QString const&, QString const&, QString const&, DownloadOptions const&)"
    "NetworkDownloadQueue::addFile(QString const&, QString const&, QString const&)"
    "NetworkDownloadQueue::addUrl(QString const&, QString const&)"
    "NetworkDownloadQueue::addText(QString const&, DownloadOptions const&)"
    "NetworkDownloadQueue::addText(QString const&)"
    "NetworkDownloadQueue::moveToFront(NetworkDownloadTask*)"
    "NetworkDownloadQueue::waitingTasks() const"
    "NetworkDownloadQueue::waitingCount() const"
    "NetworkDownloadQueue::runningCount() const"
    "NetworkDownloadQueue::isIdle() const"
    "NetworkDownloadQueue::cancelAll()"
    "NetworkDownloadQueue::taskStarted(NetworkDownloadTask*)"
    "NetworkDownloadQueue::taskAdded(NetworkDownloadTask*)"
    "NetworkDownloadQueue::taskFinished(NetworkDownloadTask*)"
    "NetworkDownloadQueue::countsChanged()"
    "NetworkDownloadQueue::finished()"
    "NetworkDownloadQueue::staticMetaObject"
    "NetworkDownloadQueue::metaObject() const"
    "NetworkDownloadQueue::qt_metacast(char const*)"
    "NetworkDownloadQueue::qt_metacall(QMetaObject::Call, int, void**)"
    "NetworkDownloadQueue::setWorkerThreads(int, std::function<void (QNetworkAccessManager*)> const&)"
    "NetworkDownloadQueue::workerThreads() const")

# Besides those: the class's private slots, and the virtual tables and type
# information that come with any exported polymorphic class.
set(allowed_patterns
    "^NetworkDownloads::slot(HttpReadyRead|DownloadProgress)\\("
    "^(vtable|typeinfo|typeinfo name) for NetworkDownload(s|Task|Queue)$")
if(SANITIZE)
    # Instrumentation adds ASan's one-definition-rule markers for exported
    # variables, and the type information of the Qt classes whose virtual
    # pointers UBSan checks; the plain builds check the table without them.
    list(APPEND allowed_patterns
        "^__odr_asan\\."
        "^(typeinfo|typeinfo name) for Q[A-Za-z]*$")
endif()

string(REPLACE "\n" ";" lines "${table}")
set(symbols)
foreach(line IN LISTS lines)
    # "<address> <type> <name>"; names may contain blanks.
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        list(APPEND symbols "${CMAKE_MATCH_1}")
    endif()
endforeach()

set(failures)
foreach(symbol IN LISTS required)
    list(FIND symbols "${symbol}" index)
    if(index EQUAL -1)
        list(APPEND failures "not exported: ${symbol}")
    endif()
endforeach()
foreach(symbol IN LISTS symbols)
    list(FIND required "${symbol}" index)
    if(NOT index EQUAL -1)
        continue()
    endif()
    set(ok FALSE)
    foreach(pattern IN LISTS allowed_patterns)
        if(symbol MATCHES "${pattern}")
            set(ok TRUE)
        endif()
    endforeach()
    if(NOT ok)
        list(APPEND failures "exported but internal: ${symbol}")
    endif()
endforeach()

if(failures)
    string(REPLACE ";" "\n  " text "${failures}")
    message(FATAL_ERROR "Export table of ${LIBRARY}:\n  ${text}")
endif()
list(LENGTH symbols count)
message(STATUS "${count} exported symbols, as expected")
