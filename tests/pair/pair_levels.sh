#!/bin/bash
# Both programs draw a compiled brush map from the poses of a file, textured
# and lit, each frame over the marker colour, with the map's visibility and
# without it (the busiest views: every polygon facing the eye is offered).
# In every frame the two must agree at 20% on MIN_SHARE of the pixels, and
# neither may show the marker: a place no polygon covered.
#   pair_levels.sh SOFT_DRIVER GL_DRIVER COMPARE WORK_DIR MAP BASE_ADD POSE_FILE MIN_SHARE [bare]
# BASE_ADD: the folder holding the map's "maps/MAP" and its "textures/".
# bare: a third pass with textures and lighting off (every face one grey).
set -u
soft=$1 gl=$2 compare=$3 work=$4 map=$5 base_add=$6 pose_file=$7 minimum=$8 bare=${9:-}
poses=$(grep -c '^[^#]' "$pose_file")
rm -rf "$work"
extra=()
[ "$bare" = bare ] && extra=(--pass bare $'Set R_PVS True\nSet R_Texture False\nSet R_Lighting False')
for side in soft gl; do
    driver=$soft
    [ "$side" = gl ] && driver=$gl
    if ! "$driver" --out "$work/$side" --width 640 --height 480 --map "$map" --base-add "$base_add" \
            --poses "$pose_file" --marker --pass pvs $'Set R_Flat 0\nSet R_Objects 1\nSet R_PVS True' \
            --pass all $'Set R_PVS False' "${extra[@]}" > "$work.$side.log" 2>&1; then
        echo "the $side driver failed:"
        tail -20 "$work.$side.log"
        exit 1
    fi
done
status=0
"$compare" agree=pvs "$work/soft" "$work/gl" "$poses" "$minimum" || status=1
"$compare" agree=all "$work/soft" "$work/gl" "$poses" "$minimum" || status=1
if [ "$bare" = bare ]; then
    "$compare" agree=bare "$work/soft" "$work/gl" "$poses" "$minimum" || status=1
fi
exit $status
