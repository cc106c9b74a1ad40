// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "progresswindow.h"

#include <networkdownloads.h>

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// QProgressBar counts in int, which a file over 2 GiB would overflow, so the
// bar counts tenths of a percent rather than bytes.
constexpr int progressSteps = 1000;

} // namespace

ProgressWindow::ProgressWindow(QWidget *parent)
    : QWidget(parent)
    , m_downloads(new NetworkDownloads)
    , m_url(new QLineEdit)
    , m_directory(new QLineEdit)
    , m_downloadButton(new QPushButton(tr("&Download")))
    , m_cancelButton(new QPushButton(tr("Cancel")))
    , m_progress(new QProgressBar)
    , m_status(new QLabel)
{
    // NetworkDownloads takes no parent in its constructor; as the window's child
    // it lives exactly as long as the window.
    m_downloads->setParent(this);
    m_downloads->setObjectName(QStringLiteral("downloads"));

    m_url->setObjectName(QStringLiteral("url"));
    m_url->setPlaceholderText(QStringLiteral("https://example.org/pub/data.tar.gz"));
    m_directory->setObjectName(QStringLiteral("directory"));
    m_directory->setText(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    auto *chooseButton = new QPushButton(tr("&Choose…"));
    chooseButton->setObjectName(QStringLiteral("choose"));
    m_downloadButton->setObjectName(QStringLiteral("download"));
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    m_cancelButton->setEnabled(false);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, progressSteps);
    m_progress->setValue(0);
    m_status->setObjectName(QStringLiteral("status"));
    // Error texts quote URLs, which must not be taken for markup.
    m_status->setTextFormat(Qt::PlainText);
    // Room for an error text that quotes a long URL: a top-level window does not
    // grow by itself when a label wraps to more lines.
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status->setMinimumHeight(2 * m_status->fontMetrics().lineSpacing());

    auto *directoryRow = new QHBoxLayout;
    directoryRow->addWidget(m_directory);
    directoryRow->addWidget(chooseButton);
    auto *form = new QFormLayout;
    form->addRow(tr("&URL:"), m_url);
    form->addRow(tr("Save to:"), directoryRow);
    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_downloadButton);
    progressRow->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(progressRow);
    layout->addWidget(m_status);
    layout->addStretch();

    connect(chooseButton, &QPushButton::clicked, this, &ProgressWindow::chooseDirectory);
    connect(m_downloadButton, &QPushButton::clicked, this, &ProgressWindow::download);
    // cancel() is a plain member function, not a slot: only this form of
    // connect() reaches it.
    connect(m_cancelButton, &QPushButton::clicked, m_downloads, &NetworkDownloads::cancel);
    // click() does nothing while the button is disabled, so Return cannot start
    // a second download either.
    connect(m_url, &QLineEdit::returnPressed, m_downloadButton, &QPushButton::click);
    connect(m_downloads, &NetworkDownloads::sigProgress, this, &ProgressWindow::showProgress);

    setWindowTitle(tr("Download a file"));
    resize(640, sizeHint().height());
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    // Closing the last window quits the application, which would end the
    // download's nested loop from under it, and a window deleted on close would
    // be gone when the call returns. So a close cancels the download and waits
    // for the call to return; download() then closes the window.
    if (m_cancelButton->isEnabled()) {
        m_closeWhenDone = true;
        m_downloads->cancel();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void ProgressWindow::chooseDirectory()
{
    const QString directory =
            QFileDialog::getExistingDirectory(this, tr("Save Downloads To"), m_directory->text());
    if (!directory.isEmpty())
        m_directory->setText(directory);
}

void ProgressWindow::download()
{
    const QString url = m_url->text().trimmed();
    const QString directory = m_directory->text();
    // The library puts an empty directory at "/": never what the user meant.
    if (url.isEmpty() || directory.isEmpty()) {
        m_status->setText(tr("Enter a URL and a directory."));
        return;
    }
    m_fileName = m_downloads->getNameByUrl(url);
    const QString path = directory + QLatin1Char('/') + m_fileName;

    // downloadFile() blocks in a nested event loop that keeps the window
    // painting and responding; the disabled button keeps it from being asked for
    // a second download meanwhile.
    m_downloadButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    m_progress->setRange(0, 0);
    m_status->setText(tr("Connecting…"));

    // A Downloads folder should hold complete files only: the file takes its
    // name once the whole body is in, and a failure, a cancel included, leaves
    // nothing of it (nor a server's error page) and an older file as it was.
    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    QString error;
    const NetworkDownloads::DOWNLOAD_RESULT result =
            m_downloads->downloadFile(m_fileName, url, directory, error, options);

    m_progress->setRange(0, progressSteps);
    if (result == NetworkDownloads::DOWNLOAD_SUCCESS) {
        m_progress->setValue(progressSteps);
        m_status->setText(tr("Saved %1 (%2).")
                                  .arg(QDir::toNativeSeparators(path),
                                       QLocale().formattedDataSize(QFileInfo(path).size())));
    } else {
        m_progress->reset();
        m_status->setText(tr("Failed: %1").arg(error));
    }
    m_cancelButton->setEnabled(false);
    m_downloadButton->setEnabled(true);
    if (m_closeWhenDone) {
        m_closeWhenDone = false;
        close();
    }
}

void ProgressWindow::showProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    const QLocale locale;
    if (bytesTotal > 0) {
        m_progress->setRange(0, progressSteps);
        m_progress->setValue(static_cast<int>(bytesReceived * progressSteps / bytesTotal));
        m_status->setText(tr("Downloading %1: %2 of %3")
                                  .arg(m_fileName, locale.formattedDataSize(bytesReceived),
                                       locale.formattedDataSize(bytesTotal)));
    } else {
        // The size is -1 until the server says: a busy indicator meanwhile.
        m_progress->setRange(0, 0);
        m_status->setText(
                tr("Downloading %1: %2").arg(m_fileName, locale.formattedDataSize(bytesReceived)));
    }
}
