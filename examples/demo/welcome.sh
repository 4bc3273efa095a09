#!/bin/sh
# The demo's Setup program: the self-extractor starts it after an error-free installation, in the
# folder it installed to, with the command-line tail as arguments and its own path in $sfxname.
{
    echo "The Setup program ran in: $(pwd)"
    echo "Its arguments: $*"
    echo "The self-extractor: $sfxname"
} > "$HOME/zup-demo-setup.txt"
