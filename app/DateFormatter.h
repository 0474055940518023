#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tarnwick {

// A date format with the locale it was made for. Times are shown in the
// zone of Clock::current(), read at each call.
class DateFormatter {
public:
    explicit DateFormatter(QString format, QLocale locale = QLocale());

    const QString& dateFormat() const { return m_format; }
    const QLocale& locale() const { return m_locale; }
    QString string(const QDateTime& date) const;

private:
    QString m_format;
    QLocale m_locale;
};

} // namespace tarnwick
