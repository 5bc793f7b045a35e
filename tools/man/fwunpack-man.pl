#!/usr/bin/perl
# Writes the manual page fwunpack(1) from the tool's own help: help2man
# formats 'fwunpack --help' and --version, and each command named under
# "Commands:" there gets a section of its own made from
# 'fwunpack COMMAND --help'. A command added to the tool is in the page
# once its name is in the top help; no text is kept twice.
#
#   perl fwunpack-man.pl TOOL HELP2MAN STATIC.h2m OUTPUT
use strict;
use warnings;

my ($tool, $help2man, $static, $output) = @ARGV;
die "usage: $0 TOOL HELP2MAN STATIC.h2m OUTPUT\n" unless defined $output;

sub help_of {
    my @command = @_;
    open(my $pipe, '-|', $tool, @command, '--help') or die "cannot run $tool: $!\n";
    local $/;
    my $text = <$pipe>;
    close($pipe) or die "'$tool @command --help' failed\n";
    return $text;
}

# Text for roff: backslashes as \e, and no line read as a request.
sub roff_text {
    my ($text) = @_;
    $text =~ s/\\/\\e/g;
    $text =~ s/^([.'])/\\&$1/;
    return $text;
}

sub roff_option {
    my $text = roff_text(@_);
    $text =~ s/-/\\-/g;
    return $text;
}

# The roff form of one command's help: the usage lines as a synopsis, the
# options as tagged paragraphs, text deeper than an option's description
# (a table) as it stands, the rest as filled paragraphs.
sub command_section {
    my ($name, $help) = @_;
    my @lines = split /\n/, $help;
    my $roff = ".SS \"$name\"\n";
    my $description_column = -1;
    my $preformatted = 0;
    my $end_preformatted = sub {
        if ($preformatted) { $roff .= ".fi\n"; $preformatted = 0; }
    };
    my $in_usage = 1;
    for my $line (@lines) {
        if ($in_usage) {
            if ($line eq '') { $in_usage = 0; $roff .= ".fi\n.PP\n"; next; }
            $line =~ s/^Usage: //;
            $line =~ s/^  or:  //;
            $line =~ s/^\s+/  /;
            $roff .= ".nf\n" if $roff =~ /\.SS "[^"]*"\n$/;
            $roff .= roff_option($line) . "\n";
            next;
        }
        if ($line eq '') {
            $end_preformatted->();
            $description_column = -1;
            $roff .= ".PP\n";
        } elsif ($line =~ /^(\s+)(-\S+(?:[ =][A-Z][A-Z0-9_.]*)?(?:, -\S+(?:[ =][A-Z][A-Z0-9_.]*)?)*)(\s{2,})(.*)$/) {
            $end_preformatted->();
            $description_column = length($1) + length($2) + length($3);
            $roff .= ".TP\n.B " . roff_option($2) . "\n" . roff_text($4) . "\n";
        } elsif ($line =~ /^(\s+)(-\S.*)$/) {
            $end_preformatted->();
            $description_column = length($1) + 2;
            $roff .= ".TP\n.B " . roff_option($2) . "\n";
        } elsif ($line =~ /^(\s*)(.*)$/ && $description_column >= 0 && length($1) == $description_column) {
            $end_preformatted->();
            $roff .= roff_text($2) . "\n";
        } elsif ($line =~ /^\s/) {
            $roff .= ".nf\n" unless $preformatted;
            $preformatted = 1;
            my $shown = $line;
            my $strip = $description_column > 0 ? $description_column : 2;
            $shown =~ s/^ {0,$strip}//;
            $roff .= roff_text($shown) . "\n";
        } else {
            $end_preformatted->();
            $description_column = -1;
            # The exit statuses close each help, a paragraph of their own.
            $roff .= ".PP\n" if $line =~ /^Exit status:/ && $roff !~ /\.PP\n$/;
            $roff .= roff_text($line) . "\n";
        }
    }
    $end_preformatted->();
    $roff .= ".fi\n" if $in_usage;
    return $roff;
}

my $top = help_of();
my ($commands) = $top =~ /^Commands:\n((?:  .*\n)+)/m or die "no Commands: list in '$tool --help'\n";
my @names = $commands =~ /^  ([a-z][a-z0-9-]*)/mg;
die "no command in the Commands: list\n" unless @names;

my $include = "[COMMANDS]\n";
$include .= "Each command has its own options; 'fwunpack COMMAND \\-\\-help' shows them.\n";
$include .= command_section($_, help_of($_)) for @names;

my $generated = "$output.h2m";
open(my $out, '>', $generated) or die "cannot write $generated: $!\n";
print $out $include;
close($out) or die "cannot write $generated: $!\n";

my @call = ($help2man, '--no-info', '--section=1',
            '--name=turn packed firmware images back into plain images',
            "--include=$generated", "--include=$static", "--output=$output", $tool);
system(@call) == 0 or die "help2man failed\n";
unlink $generated;
