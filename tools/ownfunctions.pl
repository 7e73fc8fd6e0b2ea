#!/usr/bin/env perl
# Writes the dynamic list of the kernel's own functions: every global
# function that the kernel's object files define, except the toolkit's
# (JUCE's names, whose inline and template copies the objects also hold).
#
#   perl tools/ownfunctions.pl NM OBJECT_LIST OUT
#
# OBJECT_LIST names one object file a line.  The kernel libraries are linked
# with -Bsymbolic-functions and this list: a function named in it may still
# be replaced by a definition of the same name in the program or a library
# loaded before the kernel (as the tests do to watch the kernel's calls),
# while every other function of the library, the toolkit's, is bound inside
# it at link time.
use strict;
use warnings;

@ARGV == 3 or die "usage: $0 NM OBJECT_LIST OUT\n";
my ($nm, $list, $out) = @ARGV;

open(my $lf, '<', $list) or die "$0: cannot read $list: $!\n";
my @objects = grep { length } map { s/\s+$//r } <$lf>;
close $lf;
@objects or die "$0: $list names no object\n";

# The toolkit's functions, methods and their thunks (plain, const, volatile
# or reference-qualified members of the namespace juce).
my $toolkit = qr/^_Z(?:T[hv][0-9n_]+)?N[KVRO]*4juce/;

my %names;
# A few hundred objects a call keeps the command line short.
for (my $i = 0; $i < @objects; $i += 200) {
    my @chunk = @objects[$i .. ($i + 199 < $#objects ? $i + 199 : $#objects)];
    open(my $p, '-|', $nm, '-g', '-P', '--defined-only', @chunk) or die "$0: cannot run $nm: $!\n";
    while (my $line = <$p>) {
        # "name type value size"; functions are text, weak or indirect.
        my ($name, $type) = split ' ', $line;
        next unless defined $type && $type =~ /^[TWi]$/;
        next unless $name =~ /^[A-Za-z_][A-Za-z_0-9.\$]*$/;
        next if $name =~ $toolkit;
        $names{$name} = 1;
    }
    close $p or die "$0: $nm failed on the kernel's objects\n";
}
%names or die "$0: the kernel's objects define no function\n";

my $text = "{\n" . join('', map { "  $_;\n" } sort keys %names) . "};\n";
open(my $of, '>', $out) or die "$0: cannot write $out: $!\n";
print $of $text;
close $of or die "$0: cannot write $out: $!\n";
