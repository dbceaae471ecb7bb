# Bar chart of the benchmark: each operation's median time as a multiple of
# the floor's time for the same image (the floor is 1 by definition).
# Usage: gnuplot -e "datafile='DATA'; outfile='PNG'" bench/chart.gp
set terminal pngcairo size 1100,600 font "DejaVu Sans,10" noenhanced
set output outfile
set title "Median time as a multiple of the floor (lower is better); the floor of store is write + fsync"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "time / floor time"
set yrange [0:*]
set grid ytics
set key top left
set xtics rotate by 30 right nomirror
set bmargin 10
set lmargin 24
set datafile missing "NaN"
plot datafile using 2:xtic(1) title "floor" linecolor rgb "#9e9e9e", \
     '' using 3 title "imagecodec" linecolor rgb "#1f77b4", \
     '' using 4 title "stb_image" linecolor rgb "#ff7f0e"
