/*
 * Verifies the open document on a background thread, shows the verdict in a bar above the page and
 * lays clickable places over the signed fields. Each run takes a new number from
 * _banner_generation, and its result is used only while that number is still the latest. Results
 * land in shown_signatures and _signed_widgets, from which the click places are computed again for
 * the current page and zoom. A click leads to the signature details.
 */
#include <QBoxLayout>
#include <QScrollArea>
#include <QThread>
#include <algorithm>
#include <memory>

#include "base/widgets.h"
#include "verification/document_verdict.h"
#include "verification/signature_banner.h"
#include "window/mendrel.h"

namespace {

// What one verification of the bar found.
struct BannerOutcome {
  std::optional<std::vector<pades_core::SignatureInfo>> signatures;
  std::vector<pades_core::SignedSignatureField> widgets;
};

}  // namespace

void Mendrel::_setup_banner() {
  banner = new SignatureBanner(this);
  // Above the page, below the toolbar.
  auto* scroll = findChild<QScrollArea*>(QStringLiteral("scroll_page"));
  auto* viewer = findChild<QBoxLayout*>(QStringLiteral("layout_viewer"));
  // Without the scroll area in the layout, indexOf is not asked and the bar goes in at position 0.
  const int at = viewer && scroll ? viewer->indexOf(scroll) : -1;
  if (viewer) viewer->insertWidget(at < 0 ? 0 : at, banner);
  connect(banner, &SignatureBanner::details_requested, this,
          [this] { show_signature_info(std::nullopt); });
  connect(page_label, &PageLabel::hotspotClicked, this,
          [this](int index) { _open_signature_at(index); });
}

void Mendrel::_verify_for_banner() {
  const quint64 generation = ++_banner_generation;
  shown_signatures.reset();
  _signed_widgets.clear();
  // With shown_signatures just reset, this leaves no click places, so those of the previous
  // document vanish before the new result arrives.
  _update_signature_hotspots();
  if (!doc || !pdf_path) {
    banner->hide_bar();
    emit signatures_verified();
    return;
  }
  banner->show_working();
  auto outcome = std::make_shared<BannerOutcome>();
  // Options and path are copied here, so the thread reads nothing from the window.
  const pades_core::VerifyOptions options = _verify_options();
  const std::string file = pdf_path->toStdString();
  QThread* thread = QThread::create([outcome, options, file] {
    outcome->signatures = pades_core::verify_pdf(file, options);
    if (outcome->signatures && !outcome->signatures->empty())
      outcome->widgets = pades_core::signed_signature_fields(file, options.pdf_password);
  });
  _banner_threads.push_back(thread);
  connect(thread, &QThread::finished, this, [this, thread, outcome, generation] {
    // Done for an outdated result too: the destructor waits for and deletes whatever is still in
    // this list, so a finished thread must leave it before being freed.
    std::erase(_banner_threads, thread);
    thread->deleteLater();
    // Another document was opened, or the trusted roots changed, meanwhile.
    if (generation != _banner_generation) return;
    shown_signatures = std::move(outcome->signatures);
    _signed_widgets = std::move(outcome->widgets);
    if (shown_signatures)
      banner->show_verdict(document_verdict(*shown_signatures));
    else
      banner->hide_bar();
    _update_signature_hotspots();
    emit signatures_verified();
  });
  thread->start();
}

void Mendrel::_update_signature_hotspots() {
  std::vector<PageLabel::Hotspot> spots;
  if (doc && shown_signatures && page_count() > 0) {
    const double height = _page_height();
    for (const pades_core::SignedSignatureField& field : _signed_widgets) {
      if (field.page != page_index || !field.box) continue;
      const auto it = std::find_if(shown_signatures->begin(), shown_signatures->end(),
                                   [&](const auto& info) { return info.field == field.name; });
      if (it == shown_signatures->end()) continue;
      const pades_core::PdfBox& b = *field.box;
      // Box y grows upwards, image y downwards, so y1 gives the top edge: height 800, y1 200 and
      // zoom 1.5 put it at 900.
      const QRect rect(QPoint(int(b.x0 * zoom), int((height - b.y1) * zoom)),
                       QPoint(int(b.x1 * zoom), int((height - b.y0) * zoom)));
      const QString who = it->signer.empty() ? QStringLiteral("(nepoznat potpisnik)")
                                             : QString::fromStdString(it->signer);
      // The index counts in shown_signatures, not among the places, because the details dialog is
      // focused by signature.
      spots.push_back({rect,
                       QStringLiteral("%1 — %2").arg(
                           who, QString::fromStdString(pades_core::verdict_headline(*it))),
                       int(it - shown_signatures->begin())});
    }
  }
  page_label->set_hotspots(std::move(spots));
}

void Mendrel::_open_signature_at(int index) { show_signature_info(std::nullopt, index); }
