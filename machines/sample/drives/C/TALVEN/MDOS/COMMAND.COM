This file stands in for the DOS command interpreter: the dosbox session backend
runs DOSBox's own shell instead.
