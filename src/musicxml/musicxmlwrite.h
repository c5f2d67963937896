// Writing the document model back as MusicXML text with a fixed layout.
// Each writer appends its record to `out` and writes nothing when the record
// is not present.
#pragma once

#include <string>

#include "musicxml.h"

namespace musicxml {

// "&" first, then '"', '\'', '<' and '>' as entities.
std::string escape_xml(const std::string& text);

// Writes the whole document to `path` (created or truncated). Does nothing
// and returns false when the score is not writable or the file cannot be
// written.
bool write_score(const score_partwise& score, const std::string& path);
// The same document as text.
std::string score_text(const score_partwise& score);

void write_work(const score_partwise& score, std::string& out);
void write_part_list(const score_partwise& score, std::string& out);
void write_score_part(const score_part& sp, std::string& out);
void write_part(const part& p, std::string& out);
void write_measure(const measure& m, std::string& out);
void write_attributes(const attributes& a, std::string& out);
void write_key(const key& k, std::string& out);
void write_time(const time& t, std::string& out);
void write_clef(const clef& c, std::string& out);
void write_staff_details(const staff_details& s, std::string& out);
void write_transpose(const transpose& t, std::string& out);
void write_note(const note& n, std::string& out);
void write_pitch(const pitch& p, std::string& out);
void write_rest(const rest& r, std::string& out);
void write_tie(const tie& t, std::string& out);
void write_time_modification(const time_modification& t, std::string& out);
void write_beam(const beam& b, std::string& out);
void write_lyric(const lyric& l, std::string& out);
void write_notations(const notations& n, std::string& out);
void write_arpeggiate(const arpeggiate& a, std::string& out);
void write_articulations(const mark_list& m, std::string& out);
void write_ornaments(const mark_list& m, std::string& out);
void write_dynamics(const dynamics& d, std::string& out);
void write_fermata(const fermata& f, std::string& out);
void write_glissando(const glissando& g, std::string& out);
void write_slide(const glissando& g, std::string& out);
void write_tied(const tie& t, std::string& out);
void write_tuplet(const tuplet& t, std::string& out);
void write_slur(const slur& s, std::string& out);
void write_backup(const backup& b, std::string& out);
void write_forward(const forward& f, std::string& out);
void write_barline(const barline& b, std::string& out);
void write_ending(const ending& e, std::string& out);
void write_repeat(const repeat& r, std::string& out);
void write_harmony(const harmony& h, std::string& out);
void write_root(const harmony_pitch& r, std::string& out);
void write_bass(const harmony_pitch& b, std::string& out);
void write_kind(const kind& k, std::string& out);
void write_direction(const direction& d, std::string& out);
void write_direction_type(const direction_type& d, std::string& out);

}  // namespace musicxml
