#!/usr/bin/env bash
# Remakes the JPEG lossless fixtures: small images written with dump2dcm, compressed with
# dcmcjpeg (the options of each row below) and decompressed again with dcmdjpeg, whose samples
# are what the decoder must reproduce.
#   make-fixtures.sh [output-folder]   (default: the folder of this script)
# Writes <name>.jpeg.dcm (compressed) and <name>.dcmdjpeg.dcm (dcmdjpeg's result) per row.
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")" && pwd)}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pixels <width> <height> <bits stored> <bits allocated> <signed 0/1> <samples> <file>
# A gradient with a bright disc and deterministic noise; line 3 alternates 0 and half range
# and line 4 alternates 0 and full range, so the largest differences (category 16 at 16 bits)
# occur too.
pixels() {
    perl -e '
        my ($w, $h, $bits, $alloc, $signed, $spp) = @ARGV;
        my $max = (1 << $bits) - 1; my $half = 1 << ($bits - 1); my $seed = 12345;
        binmode STDOUT;
        for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) { for my $s (0 .. $spp - 1) {
            $seed = ($seed * 1103515245 + 12345) % 2147483648;
            my $v;
            if ($y == 3) { $v = ($x % 2) ? $half : 0; }
            elsif ($y == 4) { $v = ($x % 2) ? $max : 0; }
            else {
                my $d = ($x - $w / 2) ** 2 + ($y - $h / 2) ** 2;
                $v = int(($x * 97 + $y * 59 + $s * 31) * $max / (($w + $h) * 100));
                $v += int($max / 3) if $d < ($h / 3) ** 2;
                $v += ($seed >> 16) % 64;
                $v &= $max;
            }
            if ($signed && $v >= $half) { $v -= 1 << $bits; }
            if ($alloc == 8) { print pack("c", $v > 127 ? $v - 256 : $v); }
            else { print pack("s<", $v >= 32768 ? $v - 65536 : $v); }
        } } }
    ' "$@"
}

# source <name> <width> <height> <bits stored> <bits allocated> <signed 0/1> <samples>
source_image() {
    local name=$1 w=$2 h=$3 bits=$4 alloc=$5 signed=$6 spp=$7
    pixels "$w" "$h" "$bits" "$alloc" "$signed" "$spp" > "$work/$name.raw"
    local vr=OW photometric=MONOCHROME2 planar=""
    [ "$alloc" = 8 ] && vr=OB
    if [ "$spp" = 3 ]; then
        photometric=RGB
        planar="(0028,0006) US 0"
    fi
    cat > "$work/$name.dump" <<DUMP
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI 1.2.826.0.1.3680043.2.1125.1.$bits.$alloc.$signed.$spp
(0008,0060) CS [OT]
(0010,0010) PN [FIXTURE^JPEG]
(0028,0002) US $spp
(0028,0004) CS [$photometric]
$planar
(0028,0010) US $h
(0028,0011) US $w
(0028,0100) US $alloc
(0028,0101) US $bits
(0028,0102) US $((bits - 1))
(0028,0103) US $signed
(7fe0,0010) $vr =$work/$name.raw
DUMP
    dump2dcm "$work/$name.dump" "$work/$name.dcm"
}

# fixture <name> <source> <dcmcjpeg options...>
fixture() {
    local name=$1 source=$2
    shift 2
    dcmcjpeg "$@" "$work/$source.dcm" "$out/$name.jpeg.dcm"
    dcmdjpeg "$out/$name.jpeg.dcm" "$out/$name.dcmdjpeg.dcm"
}

# Each image and each fixture is independent: make them in parallel.
jobs=()
spawn() {
    "$@" &
    jobs+=($!)
}
join() {
    for job in "${jobs[@]}"; do
        wait "$job"
    done
    jobs=()
}

spawn source_image mono8 67 45 8 8 0 1
spawn source_image mono8s 67 45 8 8 1 1
spawn source_image mono12 67 45 12 16 0 1
spawn source_image mono12s 67 45 12 16 1 1
spawn source_image mono16 67 45 16 16 0 1
spawn source_image mono16s 67 45 16 16 1 1
spawn source_image rgb8 33 21 8 8 0 3
join

spawn fixture mono8 mono8 +e1
spawn fixture mono8s mono8s +e1
# The true-lossless codec codes 12 bits stored in 16 allocated with P = 16; the older codec
# keeps P = 12.
spawn fixture mono12 mono12 +e1 +pl
spawn fixture mono12s mono12s +e1 +pl
spawn fixture mono16 mono16 +e1
spawn fixture mono16s mono16s +e1
spawn fixture rgb8 rgb8 +e1
spawn fixture rgb8-sv7 rgb8 +el +sv 7
# mono16 above is predictor 1.
for sv in 2 3 4 5 6 7; do
    spawn fixture "mono16-sv$sv" mono16 +el +sv "$sv"
done
spawn fixture mono12-sv6-pt2 mono12 +el +pl +sv 6 +pt 2
spawn fixture mono8-sv1-pt3 mono8 +el +sv 1 +pt 3
join
