// smd-reflect's test model: a script with what a mirror has to read.
/* Comments of every kind: this one
   runs over two lines. */
$modelname "test/model.mdl" ; a semicolon's comment
$scale 2
$include "SETUP.qci"
# a hash's comment
$origin 1 2 3 -90
$definebone "root" "" 0 0 0 0 0 0
$definebone "hand" "root" 1.5 -2.25 3 10 20 30 0 0 0 0 0 0
$definemacro grip name x \\
$attachment $name$ "hand" $x$ 0 0 rotate 0 90 0 \\
$attachment "$name$_tip" "hand" 1 0 0
$grip "grip" 1.25
$attachment "muzzle" "hand" 1 2 3 rotate 0 90 0
$attachment "eyes" "root" 0.5 -3.5 60 absolute
$hboxset "default"
$hbox 4 "hand" -1 -1 -1 1 1 1 "hand_box"
$bbox -10 -12 0 14 10 70
$cbox 0 0 0 0 0 0
$illumposition 2 -3 35
$animation "a_idle" "anims/idle" fps 30 origin 0 0 5
$sequence "idle" "a_idle" loop
$sequence "walk" "Anims\WALK.smd" fps 24
$sequence "run" {
	"anims/run_a" "anims/run_b" blendwidth 2
	rotate 45 fps 30
	{ event 1001 0 "step" }
}
$collisionmodel "phys"
{
	$mass 10
	$jointconstrain "hand" x limit -30 30 1
	$jointconstrain "hand" y limit -10 45
}
// A side pair, each the mirror image of the other, and what stands on it.
$definebone "arm_L" "root" 4 1.5 2 0 30 0
$definebone "arm_R" "root" -4 1.5 2 180 -30 0
$attachment "shell" "arm_L" 0.5 -1 2 rotate 10 -20 30
$attachment "sight" "arm_R" 1 0.25 -0.5 x_and_z_axes 1 0 0 0 0.6 0.8
$hbox 6 "arm_L" -1 -2 -0.5 3 1 2.5
$eyeposition 1.5 -2 64
$ikchain "left_arm" "arm_L" knee 0.7 -0.2 0.1
$jigglebone "hand" {
	is_flexible {
		yaw_constraint -20 35
		pitch_constraint -10 15
	}
}
