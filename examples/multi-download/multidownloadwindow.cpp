// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "multidownloadwindow.h"

#include <networkdownloadqueue.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// QProgressBar counts in int, which a file over 2 GiB would overflow, so the
// bars count tenths of a percent rather than bytes.
constexpr int progressSteps = 1000;

} // namespace

struct MultiDownloadWindow::Row
{
    enum State { Queued, Running, Ended };

    QString url;
    QString directory;
    QString fileName;
    State state = Queued;
    QWidget *widget = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *status = nullptr;
    QPushButton *cancelButton = nullptr;
    // The queue's: destroying the window destroys the queue, which aborts it
    // quietly.
    NetworkDownloadTask *task = nullptr;

    QString path() const { return directory + QLatin1Char('/') + fileName; }
};

MultiDownloadWindow::MultiDownloadWindow(QWidget *parent)
    : QWidget(parent)
    , m_urls(new QPlainTextEdit)
    , m_directory(new QLineEdit)
    , m_downloadButton(new QPushButton(tr("&Download")))
    , m_message(new QLabel)
    , m_rowsLayout(new QVBoxLayout)
    , m_queue(new NetworkDownloadQueue(this))
{
    m_queue->setMaximumRunning(maxRunning);
    // The rows show their tasks' results as long as the window lives.
    m_queue->setAutoDelete(false);
    connect(m_queue, &NetworkDownloadQueue::taskStarted, this, [this](NetworkDownloadTask *task) {
        if (Row *const row = rowOf(task))
            showStart(row);
    });

    m_urls->setObjectName(QStringLiteral("urls"));
    m_urls->setPlaceholderText(tr("One URL a line"));
    m_urls->setTabChangesFocus(true);
    // Room for a few lines; the rows below get the rest of the window.
    m_urls->setFixedHeight(
            5 * m_urls->fontMetrics().lineSpacing()
            + 2 * (m_urls->frameWidth() + int(m_urls->document()->documentMargin())));
    m_directory->setObjectName(QStringLiteral("directory"));
    m_directory->setText(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    auto *chooseButton = new QPushButton(tr("&Choose…"));
    chooseButton->setObjectName(QStringLiteral("choose"));
    m_downloadButton->setObjectName(QStringLiteral("download"));
    m_message->setObjectName(QStringLiteral("message"));

    auto *directoryRow = new QHBoxLayout;
    directoryRow->addWidget(m_directory);
    directoryRow->addWidget(chooseButton);
    auto *form = new QFormLayout;
    form->addRow(tr("&URLs:"), m_urls);
    form->addRow(tr("Save to:"), directoryRow);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_message, 1);
    buttonRow->addWidget(m_downloadButton);

    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("rows"));
    auto *rowsOuter = new QVBoxLayout(rows);
    rowsOuter->addLayout(m_rowsLayout);
    rowsOuter->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttonRow);
    layout->addWidget(scroll, 1);

    connect(chooseButton, &QPushButton::clicked, this, &MultiDownloadWindow::chooseDirectory);
    connect(m_downloadButton, &QPushButton::clicked, this, &MultiDownloadWindow::addDownloads);

    setWindowTitle(tr("Download files"));
    resize(720, 600);
}

MultiDownloadWindow::~MultiDownloadWindow() = default;

void MultiDownloadWindow::closeEvent(QCloseEvent *event)
{
    // Each canceled task reports within a pass of the event loop; the window
    // waits for that, so that it closes once every download has ended.
    if (!m_queue->isIdle()) {
        m_closeWhenDone = true;
        m_queue->cancelAll();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void MultiDownloadWindow::chooseDirectory()
{
    const QString directory =
            QFileDialog::getExistingDirectory(this, tr("Save Downloads To"), m_directory->text());
    if (!directory.isEmpty())
        m_directory->setText(directory);
}

void MultiDownloadWindow::addDownloads()
{
    QStringList urls;
    const QStringList lines = m_urls->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty())
            urls << line.trimmed();
    }
    const QString directory = m_directory->text();
    // The library puts an empty directory at "/": never what the user meant.
    if (urls.isEmpty() || directory.isEmpty()) {
        m_message->setText(tr("Enter URLs and a directory."));
        return;
    }
    m_message->clear();
    m_urls->clear();

    const NetworkDownloads names;
    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    for (const QString &url : qAsConst(urls)) {
        auto row = std::make_unique<Row>();
        Row *const r = row.get();
        r->url = url;
        r->directory = directory;
        r->widget = new QWidget;
        r->widget->setObjectName(QStringLiteral("row"));
        r->fileName = uniqueName(directory, names.getNameByUrl(url));
        // A Downloads folder should hold complete files only: a failure, a
        // cancel included, leaves nothing of the body, nor a server's error page.
        r->task = m_queue->addFile(r->fileName, url, directory, options);
        auto *name = new QLabel(r->fileName);
        name->setObjectName(QStringLiteral("name"));
        name->setToolTip(url);
        name->setTextFormat(Qt::PlainText);
        r->progress = new QProgressBar;
        r->progress->setObjectName(QStringLiteral("progress"));
        r->progress->setRange(0, progressSteps);
        r->progress->setValue(0);
        r->status = new QLabel(tr("Queued"));
        r->status->setObjectName(QStringLiteral("status"));
        // Error texts quote URLs, which must not be taken for markup.
        r->status->setTextFormat(Qt::PlainText);
        r->status->setWordWrap(true);
        r->cancelButton = new QPushButton(tr("Cancel"));
        r->cancelButton->setObjectName(QStringLiteral("cancel"));

        auto *top = new QHBoxLayout;
        top->addWidget(name, 1);
        top->addWidget(r->progress, 2);
        top->addWidget(r->cancelButton);
        auto *rowLayout = new QVBoxLayout(r->widget);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addLayout(top);
        rowLayout->addWidget(r->status);
        m_rowsLayout->addWidget(r->widget);

        connect(r->cancelButton, &QPushButton::clicked, this, [this, r] { cancel(r); });
        connect(r->task, &NetworkDownloadTask::progress, this,
                [this, r](qint64 received, qint64 total) { showProgress(r, received, total); });
        connect(r->task, &NetworkDownloadTask::finished, this, [this, r] { showEnd(r); });
        m_rows.push_back(std::move(row));
    }
    // Those the queue did not keep waiting have their turns already; the
    // others say so through taskStarted() when theirs come.
    const QList<NetworkDownloadTask *> waiting = m_queue->waitingTasks();
    for (const auto &row : m_rows) {
        if (row->state == Row::Queued && !waiting.contains(row->task))
            showStart(row.get());
    }
}

MultiDownloadWindow::Row *MultiDownloadWindow::rowOf(const NetworkDownloadTask *task) const
{
    for (const auto &row : m_rows) {
        if (row->task == task)
            return row.get();
    }
    return nullptr;
}

void MultiDownloadWindow::showStart(Row *row)
{
    if (row->state != Row::Queued)
        return;
    row->state = Row::Running;
    row->progress->setRange(0, 0); // a busy bar until the size is known
    row->status->setText(tr("Connecting…"));
}

void MultiDownloadWindow::cancel(Row *row)
{
    // Waiting or running, finished() follows, and showEnd() winds the row up.
    if (row->state != Row::Ended)
        row->task->cancel();
}

void MultiDownloadWindow::showProgress(Row *row, qint64 bytesReceived, qint64 bytesTotal)
{
    const QLocale locale;
    if (bytesTotal > 0) {
        row->progress->setRange(0, progressSteps);
        row->progress->setValue(static_cast<int>(bytesReceived * progressSteps / bytesTotal));
        row->status->setText(tr("Downloading: %1 of %2")
                                     .arg(locale.formattedDataSize(bytesReceived),
                                          locale.formattedDataSize(bytesTotal)));
    } else {
        // The size is -1 until the server says.
        row->progress->setRange(0, 0);
        row->status->setText(tr("Downloading: %1").arg(locale.formattedDataSize(bytesReceived)));
    }
}

void MultiDownloadWindow::showEnd(Row *row)
{
    row->state = Row::Ended;
    row->cancelButton->setEnabled(false);
    row->progress->setRange(0, progressSteps);
    const NetworkDownloadTask *task = row->task;
    if (task->result() == NetworkDownloads::DOWNLOAD_SUCCESS) {
        row->progress->setValue(progressSteps);
        row->status->setText(
                tr("Saved %1 (%2)")
                        .arg(QDir::toNativeSeparators(row->path()),
                             QLocale().formattedDataSize(QFileInfo(row->path()).size())));
    } else {
        row->progress->reset();
        row->status->setText(task->details().wasCanceled()
                                     ? tr("Canceled")
                                     : tr("Failed: %1").arg(task->errorString()));
    }

    if (m_closeWhenDone && m_queue->isIdle()) {
        m_closeWhenDone = false;
        close();
    }
}

// Two rows must never write the same file: the second of a name becomes
// "name (2).ext", and so on.
QString MultiDownloadWindow::uniqueName(const QString &directory, const QString &name) const
{
    const auto taken = [&](const QString &candidate) {
        for (const auto &row : m_rows) {
            if (row->directory == directory && row->fileName == candidate)
                return true;
        }
        return false;
    };
    if (!taken(name))
        return name;
    // "data.tar.gz" becomes "data (2).tar.gz"; ".profile" becomes ".profile (2)".
    const QFileInfo info(name);
    const bool hasBase = !info.baseName().isEmpty();
    const QString base = hasBase ? info.baseName() : name;
    const QString suffix = hasBase && !info.completeSuffix().isEmpty()
            ? QLatin1Char('.') + info.completeSuffix()
            : QString();
    for (int n = 2;; ++n) {
        // One arg() call: a name may hold "%1" itself.
        QString candidate = QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), suffix);
        if (!taken(candidate))
            return candidate;
    }
}
