/*
 * Lays out a note as a column on a paper backdrop: a row with folder and date, the title, a short
 * rule and a body. The lock flag picks one of two bodies, either the blocks or a lock tile with
 * notices. Folder and date can arrive joined in the subtitle, so the date is recovered by removing
 * the folder that the pill already shows.
 */
#include "SorvenixPreviewUI/Cards/NoteView.hpp"

#include "SorvenixPreviewUI/Cards/Blocks.hpp"
#include "SorvenixPreviewUI/Cards/CardFrame.hpp"
#include "SorvenixPreviewUI/Cards/CardViews.hpp"
#include "SorvenixPreviewUI/Cards/Symbols.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Modifiers.hpp"
#include "SorvenixPreviewUI/Layout/Shapes.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include "Platform/Text/Text.hpp"

#include <limits>

namespace sorvenix::preview {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The pill's text keeps a dark gold whatever the tint.
constexpr Colour kFolderText{0.72, 0.52, 0.04, 1};
// The separator with which the notes plug-in joins a subtitle's parts.
constexpr std::string_view kSeparator = " \u00B7 ";

View folderPill(const std::string& folder, Colour tint) {
  const Style gold = Style::of(kFolderText);
  View label = hstack(VAlign::center, 4,
                      {symbol("folder.fill", {11.5}, gold), text(folder, styled(11.5, Weight::semibold, gold))});
  // The tint colours only the capsule, at 0.22 opacity.
  return background(padding(label, EdgeInsets{4, 9, 4, 9}), fill(Shape::capsule(), Paint::of(tint.opacity(0.22))));
}

View headerRow(const PreviewContent& content, const PreviewLook::Note& note, Colour tint) {
  // An empty folder name counts as no folder, so no blank pill appears.
  View pill = note.folder && !note.folder->empty() ? folderPill(*note.folder, tint) : nullptr;
  const auto when = noteDateLine(content, note);
  View date = when && !when->empty() ? text(*when, styled(12, Weight::medium, Style::secondary())) : nullptr;
  return hstack(VAlign::center, 8, {pill, date});
}

// A locked note shows nothing of its own text: under the lock only the
// notices of its note blocks (the notes plug-in gives a locked note one),
// each centred and wrapping within the column. A page that marks a note
// locked yet carries its text has that text left out.
View lockedBody(const PreviewContent& content, Colour tint) {
  // The 38 is half of the 76-point side, which rounds the tile into a circle.
  View tile = card(frame(symbol("lock.fill", {30, Weight::medium}, Style::of(tint)), 76.0, 76.0), 38);
  Views notices;
  for (const PreviewContent::Block& block : content.blocks) {
    if (block.kind == PreviewContent::Block::Kind::note && block.text) notices.push_back(noteText(*block.text));
  }
  // The alignment is set through the environment, so it reaches the text inside each notice
  // without passing through `noteText`.
  View notice = notices.empty() ? nullptr
                                : environment(vstack(HAlign::center, 12, std::move(notices)),
                                              [](Environment& e) { e.multilineTextAlignment = HAlign::center; });
  return padding(frame(vstack(HAlign::center, 14, {tile, notice}), FlexibleFrame{.maxWidth = kInfinity}),
                 EdgeInsets{40, 0, 30, 0});
}

View noteBody(const PreviewContent& content, Colour tint) {
  // The primary colour is resolved inside the callback, against the environment in force there,
  // and then softened to 0.86.
  return environment(blocks(content.blocks, 15.5, tint),
                     [](Environment& e) { e.foreground = e.resolve(Style::primary()).opacity(0.86); });
}

}  // namespace

std::optional<std::string> noteDateLine(const PreviewContent& content, const PreviewLook::Note& note) {
  if (!content.subtitle) return std::nullopt;
  const std::string& subtitle = *content.subtitle;
  if (note.folder) {
    const std::string prefix = *note.folder + std::string(kSeparator);
    // `compare` stops at the end of a shorter subtitle and then reports a difference, so no length
    // check is needed.
    if (subtitle.compare(0, prefix.size(), prefix) == 0) return subtitle.substr(prefix.size());
  }
  return subtitle;
}

// A title of 36 characters gets size 30, one of 37 gets 21. Grapheme clusters are counted, so an
// emoji or an accented letter counts as one.
double noteTitleSize(const std::string& title) { return platform::text::graphemeCount(title) <= 36 ? 30 : 21; }

View noteView(const PreviewContent& content, const PreviewLook::Note& note, Rgb3 tint) {
  BackdropScene scene;
  scene.kind = BackdropScene::Kind::paper;
  scene.tint = tint;
  const Colour colour = colourOf(tint);
  return page(scene, false, true, [&] {
    TextStyle title = styled(noteTitleSize(content.title), Weight::bold);
    title.font.design = Design::serif;
    title.lineLimit = 4;
    View rule = padding(frame(fill(Shape::capsule(), Paint::of(colour)), 38.0, 3.5), EdgeInsets{14, 0, 20, 0});
    // The stack's own spacing is 0; the gaps come from the padding of the title and the rule.
    View column =
        vstack(HAlign::leading, 0,
               {headerRow(content, note, colour), padding(text(content.title, title), EdgeInsets{16, 0, 0, 0}), rule,
                note.locked ? lockedBody(content, colour) : noteBody(content, colour)});
    View inner = padding(padding(column, EdgeInsets::horizontal(44)), EdgeInsets::vertical(38));
    // The inner frame caps the column at 680 points, which leaves 680 - 2 * 44 = 592 for the text;
    // the outer one takes up the full width around it.
    return frame(frame(inner, FlexibleFrame{.maxWidth = 680, .alignment = Alignment::leading()}),
                 FlexibleFrame{.maxWidth = kInfinity});
  });
}

}  // namespace sorvenix::preview
