// Files a test writes for the programs to read, and reads back from what they wrote.
#pragma once

#include <QByteArray>
#include <QString>

namespace TestFiles {

// Creates or replaces the file with exactly these bytes; false when that failed.
bool write(const QString &path, const QByteArray &bytes);
// The whole file; empty when it cannot be read.
QByteArray read(const QString &path);

} // namespace TestFiles
