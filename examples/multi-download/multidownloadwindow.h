// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef MULTIDOWNLOADWINDOW_H
#define MULTIDOWNLOADWINDOW_H

#include <QWidget>

#include <memory>
#include <vector>

class NetworkDownloadQueue;
class NetworkDownloadTask;

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
QT_END_NAMESPACE

// Downloads a list of URLs into a chosen directory, up to four at once, each
// in a row with its progress, its state and a Cancel button of its own. The
// library's queue decides which runs when.
class MultiDownloadWindow : public QWidget
{
    Q_OBJECT

public:
    // More wait in the queue.
    static constexpr int maxRunning = 4;

    explicit MultiDownloadWindow(QWidget *parent = nullptr);
    ~MultiDownloadWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void chooseDirectory();
    void addDownloads();

private:
    struct Row;

    Row *rowOf(const NetworkDownloadTask *task) const;
    void showStart(Row *row);
    void cancel(Row *row);
    void showProgress(Row *row, qint64 bytesReceived, qint64 bytesTotal);
    void showEnd(Row *row);
    QString uniqueName(const QString &directory, const QString &name) const;

    QPlainTextEdit *m_urls;
    QLineEdit *m_directory;
    QPushButton *m_downloadButton;
    QLabel *m_message;
    QVBoxLayout *m_rowsLayout;
    NetworkDownloadQueue *m_queue;
    std::vector<std::unique_ptr<Row>> m_rows;
    bool m_closeWhenDone = false;
};

#endif // MULTIDOWNLOADWINDOW_H
