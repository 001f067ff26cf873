// The element tree of a Qt Designer file, read whole and within bounds before anything is built
// from it: a file the user broke is refused as a whole, never half applied.
#pragma once

#include <QString>
#include <QXmlStreamAttributes>
#include <optional>
#include <vector>

class QIODevice;

struct UiElement {
  QString name;
  QXmlStreamAttributes attributes;
  QString text;  // the element's own character data, without its children's
  std::vector<UiElement> children;

  bool has_attribute(const char* attribute_name) const;
  QString attribute(const char* attribute_name) const;
  // The first child of that name, or null.
  const UiElement* child(const char* child_name) const;
  std::vector<const UiElement*> children_named(const char* child_name) const;
  // The text of the first child of that name; empty without one.
  QString child_text(const char* child_name) const;
};

// Reads the whole device; nothing when it is not well-formed XML, is larger than a few
// megabytes, nests deeper than any form does or has absurdly many elements.
std::optional<UiElement> read_ui_document(QIODevice& device);
