#pragma once
// Saving and opening a table from a handler: the whole file is written on a worker thread from a
// snapshot of the table, or read there, while the windows keep painting and clicks and keys wait.
#include "platform/dataset/DataSet.h"
#include "platform/ui/OffThread.h"

// Writes the table to its file, or to path, as DataSet::saveToFile() does. The table may be
// read meanwhile by whatever the event loop runs; it must not be destroyed.
inline void saveTableOffThread(DataSet &table, const QString &path = QString()) {
    const DataSet::SaveJob job = table.prepareSave(path);
    OffThread::Wait held;
    held.input = OffThread::Input::Held;
    OffThread::run([&job] { job.write(); }, held);
    table.finishSave(job);
}

// Opens the table from its file, as DataSet::open() does, with the file read on a worker thread.
inline void openTableOffThread(DataSet &table) {
    if (table.active())
        return;
    DataSet::OpenJob job = table.prepareOpen();
    OffThread::Wait held;
    held.input = OffThread::Input::Held;
    OffThread::run([&job] { job.read(); }, held);
    table.finishOpen(job);
}
