#include "base/ui_document.h"

#include <QByteArray>
#include <QIODevice>
#include <QLatin1String>
#include <QXmlStreamReader>

namespace {

// main.ui is some 30 KB and 25 levels deep; these leave room for any form a person draws.
constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
constexpr int kMaxDepth = 128;
constexpr int kMaxElements = 200000;

}  // namespace

bool UiElement::has_attribute(const char* attribute_name) const {
  return attributes.hasAttribute(QLatin1String(attribute_name));
}

QString UiElement::attribute(const char* attribute_name) const {
  return attributes.value(QLatin1String(attribute_name)).toString();
}

const UiElement* UiElement::child(const char* child_name) const {
  for (const UiElement& c : children)
    if (c.name == QLatin1String(child_name)) return &c;
  return nullptr;
}

std::vector<const UiElement*> UiElement::children_named(const char* child_name) const {
  std::vector<const UiElement*> out;
  for (const UiElement& c : children)
    if (c.name == QLatin1String(child_name)) out.push_back(&c);
  return out;
}

QString UiElement::child_text(const char* child_name) const {
  const UiElement* c = child(child_name);
  return c != nullptr ? c->text : QString();
}

std::optional<UiElement> read_ui_document(QIODevice& device) {
  const QByteArray data = device.read(kMaxBytes + 1);
  if (data.size() > kMaxBytes) return std::nullopt;
  QXmlStreamReader xml(data);
  std::optional<UiElement> root;
  // Open elements, innermost last. A parent's list of children only grows after the child
  // that was last open has closed, so these pointers stay valid while they are on the stack.
  std::vector<UiElement*> open;
  int elements = 0;
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::StartElement: {
        if (++elements > kMaxElements || static_cast<int>(open.size()) >= kMaxDepth)
          return std::nullopt;
        UiElement element{xml.name().toString(), xml.attributes(), {}, {}};
        if (open.empty()) {
          if (root) return std::nullopt;
          root = std::move(element);
          open.push_back(&*root);
        } else {
          open.back()->children.push_back(std::move(element));
          open.push_back(&open.back()->children.back());
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        if (!open.empty()) open.pop_back();
        break;
      case QXmlStreamReader::Characters:
        if (!open.empty()) open.back()->text += xml.text();
        break;
      default:
        break;
    }
  }
  if (xml.hasError() || !root) return std::nullopt;
  return root;
}
