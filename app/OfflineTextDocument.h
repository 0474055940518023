#pragma once

#include <QTextDocument>

namespace tarnwick {

// A text document that never reaches outside itself for a resource: style
// sheets and images named by http, file, qrc or relative URLs load as
// nothing; only data: URLs, which carry their content inline, are read.
// Copied HTML is outside input, and loading its resources would read local
// files or tell a server that the user copied its page.
class OfflineTextDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace tarnwick
