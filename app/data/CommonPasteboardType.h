#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// The pasteboard type identifiers the history records, and the small type
// table behind conformance tests. Identifiers are stored and synced, so they
// keep the platform's uniform type names ("public.utf8-plain-text", ...).
class CommonPasteboardType {
public:
    static const QString string;    // plain text
    static const QString html;
    static const QString rtf;
    static const QString url;
    static const QString fileURL;
    static const QString png;
    static const QString jpeg;
    static const QString tiff;
    static const QString pdf;
    static const QString svg;
    static const QString text;      // root type of textual content
    static const QString image;     // root type of pictures
    static const QString appleIcon; // the icon representation that comes with a copied file
    static const QString color;     // a colour (secondary type of colour items)

    // The types the program records, in order of preference when a pasteboard
    // item's first type is not one of them.
    static const QStringList SupportedTypes;
    // The candidate root types, in the order they are tried.
    static const QStringList BaseUniformTypes;

    // Whether the first type is the base type or, by the type table, conforms to it.
    // Unknown identifiers conform only to themselves.
    static bool isTypeConformsTo(const QString& firstType, const QString& baseUniformType);

    // Whether the identifier is a public type of the table ("public." ones).
    static bool isPublic(const QString& type);
    // Whether the identifier is in the table at all (public or declared by a vendor).
    static bool isDeclared(const QString& type);
    static bool isPublicOrDeclared(const QString& type) { return isPublic(type) || isDeclared(type); }

    // The type for a file-name extension (no dot, any case), or a null string.
    static QString getTypeOnPathExtension(const QString& pathExtension);
};

} // namespace tarnwick
