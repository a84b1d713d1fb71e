// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

// Runs AStep on the dialog that opens next. Whatever AStep leaves undone,
// the dialog is closed afterwards, so a failing step cannot hang the test;
// Failure tells what went wrong.
template <typename TDialog>
inline void WhenModalOpens(QString &AFailure, std::function<void(TDialog &, QString &)> AStep)
{
    QTimer::singleShot(0, [&AFailure, AStep] {
        QWidget *modal = nullptr;
        if (!QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()) != nullptr; })) {
            AFailure = u"no modal dialog opened"_s;
            return;
        }
        auto *dialog = qobject_cast<TDialog *>(modal);
        if (dialog == nullptr)
            AFailure = u"unexpected modal widget "_s + modal->objectName();
        else
            AStep(*dialog, AFailure);
        if (modal->isVisible() && AFailure.isEmpty())
            AFailure = u"dialog was not closed"_s;
        if (modal->isVisible())
            static_cast<QDialog *>(modal)->reject();
    });
}

inline QModelIndex WaitForRow(QAbstractItemView *AView, const QString &AName)
{
    QModelIndex found;
    (void)QTest::qWaitFor([&] {
        const QAbstractItemModel *model = AView->model();
        const QModelIndex root = AView->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            if (index.data().toString() == AName && !AView->visualRect(index).isEmpty()) {
                found = index;
                return true;
            }
        }
        return false;
    });
    return found;
}
