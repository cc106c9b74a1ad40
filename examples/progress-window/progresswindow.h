// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef PROGRESSWINDOW_H
#define PROGRESSWINDOW_H

#include <QWidget>

class NetworkDownloads;

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
QT_END_NAMESPACE

// Downloads one URL into a chosen directory and shows its progress.
class ProgressWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressWindow(QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void chooseDirectory();
    void download();
    void showProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    NetworkDownloads *m_downloads;
    QLineEdit *m_url;
    QLineEdit *m_directory;
    QPushButton *m_downloadButton;
    QPushButton *m_cancelButton;
    QProgressBar *m_progress;
    QLabel *m_status;
    QString m_fileName;
    bool m_closeWhenDone = false;
};

#endif // PROGRESSWINDOW_H
