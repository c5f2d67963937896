%% Cantorello: LilyPond settings for the engraved score pages.
%% The program copies this file to cantorello_setting.ly before each
%% engraving and LilyPond includes it (-dinclude-settings) ahead of the
%% score. The lines that start with eight "%" are read by the program:
%%   override Cantorello:  text put in front of the rhythm voice's music
%%   translate_xml_to_ly:  the converter's command line, filled with the
%%                         interpreter, the converter, its output and input
%%   translate_ly_to_png:  the engraver's command line, filled with the
%%                         engraver, the output name, this file and the score
%% The command lines are split into arguments at blanks (double quotes keep
%% blanks together) before the paths are filled in.
%%%%%%%%override Cantorello:
%%%%%%%%translate_xml_to_ly:%s %s -o %s %s
%%%%%%%%translate_ly_to_png:%s -dseparate-page-formats=pdf,png -dresolution=72 -dpoint-and-click -o %s -dinclude-settings=%s %s

%% One staff size per zoom level, -3 to 3; the program keeps one of them.
#(set-global-staff-size 14)
#(set-global-staff-size 16)
#(set-global-staff-size 18)
#(set-global-staff-size 20)
#(set-global-staff-size 22)
#(set-global-staff-size 24)
#(set-global-staff-size 26)

%% The page is the window's client area, in big points: at 72 dpi one big
%% point is one pixel. The thousandth less keeps the images from rounding up
%% a pixel.
#(set! paper-alist (cons '("cantorello" . (cons (- (* %d bp) (* 0.001 bp)) (- (* %d bp) (* 0.001 bp)))) paper-alist))

\paper {
  #(set-paper-size "cantorello")
  top-margin = 4\mm
  bottom-margin = 8\mm
  left-margin = 6\mm
  right-margin = 6\mm
  print-page-number = ##f
  ragged-last-bottom = ##t
}

\header {
  tagline = ##f
}

%% The bar marks (rehearsal marks) come as a voice of spacers beside the
%% rhythm voice, which the converter puts in a drum staff.
\layout {
  \context {
    \DrumStaff
    \accepts "Voice"
  }
}
