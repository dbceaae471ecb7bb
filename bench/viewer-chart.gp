# First picture and bmpview's full texture (top) and resident memory 4 s after launch (bottom) of each
# viewer per image, from bench/viewer-startup.sh's data file.
# Usage: gnuplot -e "datafile='DATA'; outfile='PNG'; count=PROGRAMS" bench/viewer-chart.gp
set terminal pngcairo size 1100,900 font "DejaVu Sans,10" noenhanced
set output outfile
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics
set key top right
set datafile missing "NaN"
set xtics nomirror
set multiplot layout 2,1
set title "First picture, and bmpview's full texture, ms (lower is better)"
set ylabel "ms"
set yrange [0:*]
plot for [i=1:count] datafile using i + 1:xtic(1) title columnheader(i + 1), \
     '' using 2 * count + 2 title columnheader(2 * count + 2) linecolor rgb "#555555"
set title "Resident memory 4 s after launch, MiB (lower is better)"
set ylabel "MiB"
plot for [i=1:count] datafile using count + i + 1:xtic(1) title columnheader(count + i + 1)
unset multiplot
