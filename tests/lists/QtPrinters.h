/*
 * GoogleTest finds these overloads by argument-dependent lookup, so a failed comparison shows
 * quoted text or an ISO date.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <ostream>

// Readable failure messages for Qt values.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDateTime& date, std::ostream* os)
{
    *os << (date.isValid() ? date.toString(Qt::ISODateWithMs).toStdString() : std::string("<invalid date>"));
}
