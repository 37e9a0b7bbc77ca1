#!/usr/bin/env python3
"""Writes the 25 style sheets, their icons and styles.qrc.

Each style is a small set of colours plus a choice of shapes (button, tab, slider,
scroll bar, group box, corner button).  The sheets are plain QSS and may be edited by
hand, but re-running this script overwrites them: change the table below instead.

    python3 forms/styles/tools/make_styles.py
    python3 forms/styles/tools/make_styles.py --check   # do the sheets in the repository match?
"""
import argparse
import filecmp
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

# ---------------------------------------------------------------- colour helpers


def rgb(h):
    h = h.lstrip('#')
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def hexc(c):
    return '#%02x%02x%02x' % tuple(max(0, min(255, round(v))) for v in c)


def mix(a, b, t):
    """t = 0 gives a, t = 1 gives b."""
    ca, cb = rgb(a), rgb(b)
    return hexc(tuple(x + (y - x) * t for x, y in zip(ca, cb)))


def lighten(c, t):
    return mix(c, '#ffffff', t)


def darken(c, t):
    return mix(c, '#000000', t)


def rgba(c, a):
    r, g, b = rgb(c)
    return 'rgba(%d, %d, %d, %d)' % (r, g, b, round(a * 255))


def lum(c):
    def ch(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = rgb(c)
    return 0.2126 * ch(r) + 0.7152 * ch(g) + 0.0722 * ch(b)


def contrast(a, b):
    la, lb = lum(a), lum(b)
    if la < lb:
        la, lb = lb, la
    return (la + 0.05) / (lb + 0.05)


FACET = False  # set while writing a faceted style: its "vertical" gradients run corner to corner


def grad(stops, vertical=True):
    """stops: list of (pos, colour) or colours spread evenly."""
    if not isinstance(stops[0], tuple):
        n = len(stops) - 1
        stops = [(i / n, c) for i, c in enumerate(stops)]
    coords = 'x1:0, y1:0, x2:0, y2:1' if vertical else 'x1:0, y1:0, x2:1, y2:0'
    if vertical and FACET:
        coords = 'x1:0, y1:0, x2:1, y2:1'
    return 'qlineargradient(%s, %s)' % (coords, ', '.join('stop:%g %s' % (p, c) for p, c in stops))


def avg(stops):
    cols = [c if not isinstance(c, tuple) else c[1] for c in stops]
    cols = [c for c in cols if c.startswith('#')]
    acc = [0, 0, 0]
    for c in cols:
        for i, v in enumerate(rgb(c)):
            acc[i] += v
    return hexc(tuple(v / len(cols) for v in acc))


def lightest(stops):
    cols = [c if not isinstance(c, tuple) else c[1] for c in stops]
    cols = [c for c in cols if c.startswith('#')]
    return max(cols, key=lum)


def darkest(stops):
    cols = [c if not isinstance(c, tuple) else c[1] for c in stops]
    cols = [c for c in cols if c.startswith('#')]
    return min(cols, key=lum)


def slug(name):
    return name.lower().replace(' ', '-')


# ---------------------------------------------------------------- the styles
# Keys every style gives: name, bg, fg, surface, base, text, border, accent, accent_fg.
# Shape keys: button (flat | raised | glossy | crystal | outline | tinted), tabs
# (classic | underline | segmented | pill | block), slider (round | bar | pill | square | dot),
# scroll (thin | classic | capsule), group (box | line), corner (round | diagonal | leaf | top |
# square), radius, tab_radius, input_radius, check_radius, font, size, weight.

STYLES = [
    dict(name='Air', bg='#f4f8fb', fg='#1d2b38', surface='#ffffff', base='#ffffff', text='#1d2b38',
         border='#c9d7e3', accent='#1a6fb8', accent_fg='#ffffff',
         button='flat', btn='#ffffff', btn_border='#bfd0de', tabs='underline', slider='round', groove=3,
         scroll='thin', group='line', corner='round', radius=4, input_radius=4, check_radius=3,
         font='Lato', size=13, weight=400, cloud_bg='#2d6a9c', padding='4px 14px',
         status_bg='#e8f0f7', toolbar_bg='#ffffff', panel_bg='#ffffff'),
    dict(name='Amakrits', bg='#2a2b2f', fg='#e6e6e6', surface='#323338', base='#1e1f22', text='#f0f0f0',
         border='#15161a', accent='#f0a030', accent_fg='#1a1a1a',
         button='raised', btn='#47494f', btn_fg='#f2f2f2', btn_border='#121316', tabs='classic', tab_radius=4,
         slider='bar', groove=5, scroll='classic', group='box', corner='diagonal', radius=3, input_radius=2,
         check_radius=2, font='DejaVu Sans', size=12, weight=600, cloud_bg='#1e1f22',
         toolbar_stops=['#3d3f44', '#2c2d31'], status_bg='#202124'),
    dict(name='AquaGraphite', bg='#e6e7ea', fg='#1e1e22', surface='#f1f2f4', base='#ffffff', text='#1e1e22',
         border='#9a9ea6', accent='#56616f', accent_fg='#ffffff',
         button='glossy', btn_stops=[(0, '#fdfdfd'), (0.49, '#eeeff1'), (0.5, '#dcdee2'), (1, '#eef0f2')],
         btn_border='#8e929a', default_stops=[(0, '#8a94a1'), (0.49, '#66717f'), (0.5, '#4b5664'), (1, '#65707e')],
         default_fg='#ffffff', tabs='segmented', seg_sel=[(0, '#8a94a1'), (0.49, '#66717f'), (0.5, '#4b5664'), (1, '#65707e')],
         seg_sel_fg='#ffffff', slider='pill', groove=5, scroll='capsule', group='box', corner='round', radius=11,
         input_radius=3, check_radius=3, font='', size=12, weight=400, cloud_bg='#ffffff',
         toolbar_stops=['#eceef1', '#cfd2d7'], status_bg='#d5d8dc'),
    dict(name='Blend', bg='#333337', fg='#dcdcdc', surface='#3c3c41', base='#252528', text='#e8e8e8',
         border='#1e1e20', accent='#569de5', accent_fg='#0c1219',
         button='flat', btn='#48484e', btn_fg='#e4e4e4', btn_border='#2a2a2e', tabs='block', slider='square',
         groove=4, scroll='thin', group='line', corner='square', radius=0, input_radius=0, check_radius=0,
         font='DejaVu Sans', size=12, weight=400, cloud_bg='#d8d8dc', status_bg='#2a2a2d',
         toolbar_bg='#3a3a3f'),
    dict(name='Copper', bg='#2d211b', fg='#f3e3d3', surface='#382920', base='#221812', text='#f7e9dc',
         border='#5a3a28', accent='#e08a50', accent_fg='#1d120b',
         button='raised', btn_stops=['#a8653a', '#7a421f'], btn_fg='#fff6ee', btn_border='#4a2a17',
         tabs='classic', tab_radius=7, slider='round', groove=5, scroll='thin', group='box', corner='leaf',
         radius=6, input_radius=5, check_radius=4, font='', size=12, weight=600, cloud_bg='#ecd8c6',
         toolbar_stops=['#4a3326', '#33241b'], status_bg='#251a15', handle_stops=['#f2b07e', '#b86a35']),
    dict(name='Coral Crystal', bg='#fdf1ee', fg='#3a1f1a', surface='#fff8f6', base='#ffffff', text='#3a1f1a',
         border='#efc2b8', accent='#c8452f', accent_fg='#ffffff',
         button='crystal', btn_stops=[(0, '#ffffff'), (0.5, '#fff1ed'), (0.51, '#fde0d8'), (1, '#fdebe6')],
         btn_border='#e8a090', btn_fg='#3a1f1a', tabs='classic', tab_radius=9, slider='round', groove=6,
         scroll='thin', group='box', corner='leaf', radius=8, input_radius=6, check_radius=4, font='',
         size=12, weight=400, cloud_bg='#ffffff', toolbar_stops=['#fffaf8', '#fbe3dc'], status_bg='#fbe4de',
         handle_stops=[(0, '#ffffff'), (0.5, '#ffe9e3'), (1, '#f6b6a6')]),
    dict(name='Coral Dark', bg='#221a1c', fg='#f2e6e3', surface='#2c2225', base='#191214', text='#f7ecea',
         border='#4a3236', accent='#ff7a63', accent_fg='#1e0f0c',
         button='outline', btn_fg='#ff8f7b', btn_border='#d7604c', tabs='underline', slider='round', groove=3,
         scroll='thin', group='line', corner='top', radius=5, input_radius=4, check_radius=3, font='',
         size=12, weight=600, cloud_bg='#f2e6e3', status_bg='#1a1315', toolbar_bg='#2a2023'),
    dict(name='Dark', bg='#2b2b2e', fg='#e8e8ea', surface='#333336', base='#1e1e20', text='#ededef',
         border='#4a4a4f', accent='#6aa6e0', accent_fg='#0d1620',
         button='raised', btn_stops=['#505156', '#3e3f43'], btn_fg='#f0f0f2', btn_border='#1c1c1e',
         tabs='classic', tab_radius=3, slider='bar', groove=4, scroll='classic', group='box', corner='round',
         radius=3, input_radius=3, check_radius=2, font='', size=12, weight=400, cloud_bg='#dfe3e8',
         status_bg='#232325', toolbar_stops=['#3a3a3e', '#2b2b2e'],
         handle_stops=['#6a6b70', '#4c4d52']),
    dict(name='Diamond', bg='#e9f2f6', fg='#0f1e26', surface='#f7fbfd', base='#ffffff', text='#0f1e26',
         border='#9fbfcc', accent='#0b6a88', accent_fg='#ffffff', facet=True,
         button='glossy', btn_stops=[(0, '#ffffff'), (0.45, '#eef6fa'), (0.46, '#d3e6ef'), (1, '#eaf4f9')],
         btn_border='#86a9b8', default_stops=[(0, '#2f8fb0'), (0.45, '#137999'), (0.46, '#0b6684'), (1, '#127594')],
         default_fg='#ffffff', tabs='classic', tab_radius=2,
         tab_stops=[(0, '#f6fbfd'), (0.45, '#e3eff5'), (0.46, '#cfe2eb'), (1, '#deebf2')],
         slider='square', groove=4, scroll='classic', group='box', corner='diagonal', radius=2, input_radius=2,
         check_radius=1, font='DejaVu Sans', size=12, weight=400, cloud_bg='#ffffff',
         toolbar_stops=[(0, '#ffffff'), (0.45, '#eef6fa'), (0.46, '#dcebf2'), (1, '#e8f2f7')],
         status_bg='#d9e8ef', handle_stops=[(0, '#ffffff'), (0.45, '#e2eff5'), (0.46, '#b9d4e0'), (1, '#d9e9f0')],
         header_stops=[(0, '#fbfdfe'), (0.45, '#e8f2f7'), (0.46, '#d6e7ef'), (1, '#e3eff5')]),
    dict(name='Emerald Crystal', bg='#eef8f3', fg='#10291e', surface='#f7fcf9', base='#ffffff', text='#10291e',
         border='#a9d8c0', accent='#0c7f52', accent_fg='#ffffff',
         button='crystal', btn_stops=[(0, '#ffffff'), (0.5, '#eefaf4'), (0.51, '#d9f2e6'), (1, '#e8f7f0')],
         btn_border='#86c8a8', btn_fg='#10291e', tabs='pill', slider='round', groove=6, scroll='thin',
         group='box', corner='leaf', radius=7, input_radius=6, check_radius=4, font='', size=12, weight=400,
         cloud_bg='#ffffff', toolbar_stops=['#fbfefc', '#dcf2e7'], status_bg='#dcf0e6',
         handle_stops=[(0, '#ffffff'), (0.5, '#e4f7ee'), (1, '#9ed8bc')]),
    dict(name='Emerald Dark', bg='#0f1a15', fg='#dff2e8', surface='#16241d', base='#0b1410', text='#e6f6ee',
         border='#2a4a3b', accent='#2fcf8c', accent_fg='#04140c',
         button='raised', btn_stops=['#25493b', '#173026'], btn_fg='#e6f6ee', btn_border='#0a1510',
         tabs='pill', slider='round', groove=4, scroll='thin', group='line', corner='diagonal', radius=6,
         input_radius=5, check_radius=8, font='', size=12, weight=400, cloud_bg='#d8efe3', status_bg='#0b140f',
         toolbar_stops=['#1b2e25', '#122019']),
    dict(name='Blue', bg='#e7eef8', fg='#0f2340', surface='#f4f8fd', base='#ffffff', text='#0f2340',
         border='#9db6d8', accent='#1d5fb8', accent_fg='#ffffff',
         button='raised', btn_stops=['#3574c4', '#1b4f97'], btn_fg='#ffffff', btn_border='#153f7a',
         tabs='classic', tab_radius=5, slider='bar', groove=5, scroll='classic', group='box', corner='round',
         radius=4, input_radius=3, check_radius=2, font='', size=12, weight=600, cloud_bg='#ffffff',
         toolbar_stops=['#f5f9ff', '#cddcf1'], status_bg='#d3e0f2', tab_stops=['#dfe9f7', '#c2d4ee']),
    dict(name='Modern', bg='#f3f3f3', fg='#1b1b1b', surface='#ffffff', base='#ffffff', text='#1b1b1b',
         border='#d1d1d1', accent='#0067c0', accent_fg='#ffffff',
         button='flat', btn='#fbfbfb', btn_fg='#1b1b1b', btn_border='#d0d0d0', tabs='underline', slider='dot',
         groove=4, scroll='thin', group='line', corner='round', radius=4, input_radius=4, check_radius=4,
         font='Lato', size=13, weight=400, cloud_bg='#ffffff', status_bg='#ebebeb', toolbar_bg='#f9f9f9'),
    dict(name='Modern Dark', bg='#202020', fg='#f0f0f0', surface='#2b2b2b', base='#1c1c1c', text='#f3f3f3',
         border='#3d3d3d', accent='#4cc2ff', accent_fg='#001a28',
         button='flat', btn='#2d2d2d', btn_fg='#f0f0f0', btn_border='#424242', tabs='underline', slider='dot',
         groove=4, scroll='thin', group='line', corner='round', radius=4, input_radius=4, check_radius=4,
         font='Lato', size=13, weight=400, cloud_bg='#1c1c1c', status_bg='#1a1a1a', toolbar_bg='#272727'),
    dict(name='GoldenGraphite', bg='#28292c', fg='#ebe7dc', surface='#313236', base='#1d1e20', text='#f2eee3',
         border='#4a4b50', accent='#d9a932', accent_fg='#1c1606',
         button='glossy', btn_stops=[(0, '#6a6c72'), (0.49, '#54565c'), (0.5, '#3f4145'), (1, '#4a4c51')],
         btn_fg='#f0ece0', btn_border='#18191b',
         default_stops=[(0, '#f6dc8a'), (0.49, '#e3bb4a'), (0.5, '#cc9d22'), (1, '#e0b440')], default_fg='#1c1606',
         tabs='segmented', seg_sel=[(0, '#f6dc8a'), (0.49, '#e3bb4a'), (0.5, '#cc9d22'), (1, '#e0b440')],
         seg_sel_fg='#1c1606', slider='pill', groove=5, scroll='capsule', group='box', corner='round',
         radius=11, input_radius=3, check_radius=3, font='', size=12, weight=600, cloud_bg='#1d1e20',
         toolbar_stops=['#43454a', '#2c2d31'], status_bg='#202124'),
    dict(name='iOS', bg='#c5ccd4', fg='#1a2633', surface='#f7f7f7', base='#ffffff', text='#1a2633',
         border='#a3aab3', accent='#2c62c4', accent_fg='#ffffff',
         button='raised', btn_stops=['#ffffff', '#e4e8ed'], btn_fg='#2b4778', btn_border='#949ea9',
         default_stops=[(0, '#5f8fdf'), (0.5, '#336bcf'), (0.51, '#2458b8'), (1, '#2f64c4')], default_fg='#ffffff',
         tabs='segmented', seg_sel=[(0, '#5f8fdf'), (0.5, '#336bcf'), (0.51, '#2458b8'), (1, '#2f64c4')],
         seg_sel_fg='#ffffff', seg_stops=['#ffffff', '#dfe3e8'], slider='round', groove=8, handle_size=18,
         scroll='thin', group='box', corner='round', radius=8, input_radius=6, check_radius=3, font='DejaVu Sans',
         size=12, weight=700, cloud_bg='#ffffff', pattern='pinstripe',
         toolbar_stops=[(0, '#7f95b3'), (0.5, '#5d7698'), (0.51, '#4f6a8e'), (1, '#425d82')], toolbar_fg='#ffffff',
         status_bg='#b6bec8', menubar_bg='#aab6c5'),
    dict(name='iOSNative', bg='#f2f2f7', fg='#111111', surface='#ffffff', base='#ffffff', text='#111111',
         border='#c6c6c8', accent='#0062cc', accent_fg='#ffffff',
         button='tinted', btn_fg='#0062cc', btn_stops=['#e1ebf8'], tabs='segmented', seg_track='#e4e4e9', seg_sel=['#ffffff'],
         seg_fg='#111111',
         seg_sel_fg='#111111', slider='round', groove=4, handle_size=18, handle_stops=['#ffffff'],
         scroll='thin', group='line', corner='round', radius=10, input_radius=8, check_radius=8, font='Lato',
         size=13, weight=600, cloud_bg='#ffffff', status_bg='#f9f9fb', toolbar_bg='#f9f9fb'),
    dict(name='Jet', bg='#0c0d10', fg='#e4e9f0', surface='#14161b', base='#08090b', text='#eef2f7',
         border='#262a33', accent='#00aaff', accent_fg='#001018',
         button='glossy', btn_stops=[(0, '#3a3f47'), (0.49, '#23272d'), (0.5, '#15181c'), (1, '#1d2127')],
         btn_fg='#eaf6ff', btn_border='#000000', tabs='block', slider='bar', groove=3, scroll='thin',
         group='line', corner='diagonal', radius=3, input_radius=2, check_radius=2, font='DejaVu Sans',
         size=12, weight=600, cloud_bg='#08090b', status_bg='#060708', toolbar_stops=['#1c1f25', '#0c0d10']),
    dict(name='Light', bg='#f0f0f0', fg='#202020', surface='#fafafa', base='#ffffff', text='#202020',
         border='#bdbdbd', accent='#2b6cb0', accent_fg='#ffffff',
         button='raised', btn_stops=['#fdfdfd', '#e6e6e6'], btn_fg='#202020', btn_border='#b0b0b0',
         tabs='classic', tab_radius=3, slider='bar', groove=4, scroll='classic', group='box', corner='diagonal',
         radius=3, input_radius=2, check_radius=2, font='', size=12, weight=400, cloud_bg='#2a2a2a',
         toolbar_stops=['#fafafa', '#e4e4e4'], status_bg='#e6e6e6'),
    dict(name='Mac', bg='#ececec', fg='#1a1a1a', surface='#f6f6f6', base='#ffffff', text='#1a1a1a',
         border='#a8a8a8', accent='#2a64c5', accent_fg='#ffffff',
         button='glossy', btn_stops=[(0, '#ffffff'), (0.49, '#f3f3f3'), (0.5, '#e6e6e6'), (1, '#f7f7f7')],
         btn_border='#9d9d9d', default_stops=[(0, '#5b93e3'), (0.49, '#316fd0'), (0.5, '#1d56b4'), (1, '#3270cf')],
         default_fg='#ffffff', tabs='segmented', seg_sel=[(0, '#5b93e3'), (0.49, '#316fd0'), (0.5, '#1d56b4'), (1, '#3270cf')],
         seg_sel_fg='#ffffff', slider='round', groove=5, handle_size=17,
         handle_stops=[(0, '#ffffff'), (0.5, '#eeeeee'), (1, '#cfcfcf')], scroll='capsule', group='box',
         corner='round', radius=11, input_radius=2, check_radius=3, font='', size=13, weight=400,
         cloud_bg='#333333', toolbar_stops=['#e8e8e8', '#c9c9c9'], status_bg='#d6d6d6'),
    dict(name='MacBlue', bg='#dfe6ef', fg='#13233a', surface='#eef3f9', base='#ffffff', text='#13233a',
         border='#8fa3bd', accent='#1f5fbf', accent_fg='#ffffff',
         button='glossy', btn_stops=[(0, '#4a86d8'), (0.49, '#2c69c8'), (0.5, '#1a52ad'), (1, '#3472cc')],
         btn_fg='#ffffff', btn_border='#1a4a94',
         default_stops=[(0, '#4a86dc'), (0.49, '#2a68c8'), (0.5, '#164fa8'), (1, '#3373cc')], default_fg='#ffffff',
         tabs='segmented', seg_stops=[(0, '#ffffff'), (0.5, '#eaf0f8'), (0.51, '#dbe4f0'), (1, '#e9eff7')],
         seg_sel=[(0, '#4a86d8'), (0.49, '#2c69c8'), (0.5, '#1a52ad'), (1, '#3472cc')], seg_sel_fg='#ffffff', seg_fg='#13233a',
         slider='pill', groove=5, scroll='capsule', group='box', corner='round', radius=11, input_radius=3,
         check_radius=3, font='', size=13, weight=600, cloud_bg='#ffffff',
         toolbar_stops=['#e6edf6', '#bccbe0'], status_bg='#cdd8e6',
         handle_stops=[(0, '#8dbaf2'), (0.5, '#3574d2'), (1, '#5c9eee')]),
    dict(name='Radiant', bg='#fff8f0', fg='#2b1a10', surface='#ffffff', base='#ffffff', text='#2b1a10',
         border='#f0c9a8', accent='#c2410c', accent_fg='#ffffff',
         button='radiant', btn='#ffffff', btn_fg='#2b1a10', btn_border='#eeb98f',
         default_stops=['#d4450f', '#b3205a'], default_fg='#ffffff', tabs='pill',
         pill_sel=['#d4450f', '#b3205a'], slider='round', groove=6, fill_stops=['#f08a24', '#c2410c', '#b3205a'],
         scroll='thin', group='box', corner='leaf', radius=8, input_radius=6, check_radius=4, font='Lato',
         size=13, weight=600, cloud_bg='#ffffff', status_bg='#fdeede', toolbar_stops=['#fffdfa', '#ffe9d4']),
    dict(name='RubyGraphite', bg='#29292c', fg='#ece6e7', surface='#323236', base='#1e1e21', text='#f3eeee',
         border='#4a4a50', accent='#d12a45', accent_fg='#ffffff',
         button='glossy', btn_stops=[(0, '#5f6066'), (0.49, '#4b4c52'), (0.5, '#38393d'), (1, '#434449')],
         btn_fg='#f3eeee', btn_border='#141416',
         default_stops=[(0, '#e2536a'), (0.49, '#c92c46'), (0.5, '#a8182f'), (1, '#c42a43')], default_fg='#ffffff',
         tabs='block', slider='bar', groove=4, scroll='classic', group='box', corner='top', radius=4,
         input_radius=3, check_radius=2, font='', size=12, weight=600, cloud_bg='#111112',
         toolbar_stops=['#404045', '#2a2a2d'], status_bg='#202022', block_sel=['#d63a53', '#a8182f']),
    dict(name='Sterling', bg='#d4d8dc', fg='#15191d', surface='#e4e7ea', base='#fbfbfc', text='#15191d',
         border='#8d949b', accent='#3d5a78', accent_fg='#ffffff',
         button='raised', btn_stops=[(0, '#f7f8f9'), (0.45, '#dadde1'), (0.55, '#c8cdd2'), (1, '#e4e7ea')],
         btn_fg='#15191d', btn_border='#7d848c', tabs='classic', tab_radius=4, slider='bar', groove=4,
         scroll='classic', group='box', corner='diagonal', radius=4, input_radius=2, check_radius=2,
         font='DejaVu Sans', size=12, weight=400, cloud_bg='#121416',
         toolbar_stops=[(0, '#eef0f2'), (0.5, '#d6dade'), (1, '#c3c8cd')], status_bg='#c6cbd0',
         tab_stops=['#e9ecef', '#c9ced3'], handle_stops=[(0, '#fbfbfc'), (0.5, '#d5d9dd'), (1, '#b9bfc5')]),
    dict(name='Vapor', bg='#1a1430', fg='#efe9ff', surface='#231a40', base='#130e24', text='#f5f0ff',
         border='#3f3470', accent='#ff4fd8', accent_fg='#1a0a18', accent2='#3ee0ff',
         button='raised', btn_stops=['#3b2d70', '#291f52'], btn_fg='#f5f0ff', btn_border='#6b5bd0',
         default_stops=['#ff6fe0', '#c43bd8'], default_fg='#1a0a18', tabs='pill', pill_sel=['#ff4fd8', '#3ee0ff'],
         pill_sel_fg='#1a0a18', slider='round', groove=4, fill_stops=['#3ee0ff', '#ff4fd8'], scroll='thin',
         group='box', corner='leaf', radius=6, input_radius=5, check_radius=4, font='Lato', size=13, weight=600,
         cloud_bg='#130e24', status_bg='#140f26', toolbar_stops=['#2a2050', '#1a1430'],
         backdrop=['#2a1a55', '#1a1430', '#0f2a44']),
]

# Text colour the cloud lists are given per row (AARRGGBB); their background follows it.
CLOUD_TEXT = ['FFFFFFFF', 'FFFFFFFF', 'FF0000FF', 'FF000000', 'FF000000', 'FF000000', 'FF000000', 'FF000000',
              'FF000000', 'FF000000', 'FF000000', 'FF0000FF', 'FF0000FF', 'FFF0F8FF', 'FFFFFF00', 'FF8A2BE2',
              'FF0000FF', 'FFF0F8FF', 'FFA0A0A0', 'FFC0C0C0', 'FF0000FF', 'FF008000', 'FFFF0000', 'FF808080',
              'FFF0FBFF']

CLOUD_LISTS = ['ListVewAlbs', 'ListVewPhots', 'ListVewSets', 'ListVewPhots2', 'CloudListView1',
               'CloudListView3', 'CloudListView4']

CORAL = '#ff7f50'

problems = []


def need(s, what, a, b, minimum=4.5):
    c = contrast(a, b)
    if c < minimum:
        problems.append('%s: %s %s on %s = %.2f < %.1f' % (s['name'], what, a, b, c, minimum))


def finish(s):
    """Fills in every derived colour."""
    d = s
    dark = lum(d['bg']) < lum(d['fg'])
    d['dark'] = dark
    d.setdefault('accent2', d['accent'])
    d.setdefault('tab_radius', d['radius'])
    d.setdefault('handle_size', 16)
    d.setdefault('padding', '3px 12px')
    d.setdefault('btn_fg', d['fg'])
    d.setdefault('muted', mix(d['fg'], d['bg'], 0.55))
    d.setdefault('fg2', mix(d['fg'], d['bg'], 0.22))
    d.setdefault('hover', mix(d['surface'], d['accent'], 0.14))
    d.setdefault('sel', d['accent'])
    d.setdefault('sel_fg', d['accent_fg'])
    d.setdefault('sel_inactive', mix(d['base'], d['accent'], 0.25))
    d.setdefault('alt_base', mix(d['base'], d['fg'], 0.035))
    d.setdefault('input_border', d['border'] if not dark else mix(d['border'], d['fg'], 0.12))
    d.setdefault('track', mix(d['bg'], d['fg'], 0.22))
    d.setdefault('scroll_track', mix(d['bg'], d['fg'], 0.05))
    d.setdefault('scroll_handle', mix(d['bg'], d['fg'], 0.32))
    d.setdefault('scroll_hover', mix(d['bg'], d['accent'], 0.6))
    d.setdefault('menu_bg', d['surface'])
    d.setdefault('menubar_bg', d['bg'])
    d.setdefault('status_bg', d['bg'])
    d.setdefault('status_fg', d['fg'])
    d.setdefault('toolbar_fg', d['fg'])
    d.setdefault('tip_bg', mix(d['fg'], d['bg'], 0.08) if not dark else lighten(d['surface'], 0.08))
    d.setdefault('tip_fg', d['bg'] if not dark else d['fg'])
    d.setdefault('tip_border', d['accent'])
    d.setdefault('header_stops', [lighten(d['surface'], 0.3 if not dark else 0.04),
                                  mix(d['surface'], d['border'], 0.35)])
    d.setdefault('header_fg', d['fg'])
    d.setdefault('tile', d['base'])
    d.setdefault('tile_border', d['border'] if not dark else mix(d['border'], d['fg'], 0.15))
    d.setdefault('caption', d['text'])
    d.setdefault('badge', d['accent'])
    d.setdefault('badge_fg', d['accent_fg'])
    d.setdefault('tile_accent', d['accent'])
    d.setdefault('panel_bg', mix(d['surface'], d['accent'], 0.05))
    d.setdefault('panel_border', d['border'] if not dark else mix(d['border'], d['fg'], 0.1))
    d.setdefault('fill_stops', [d['accent']])
    d.setdefault('handle_stops', [lighten(d['surface'], 0.5), mix(d['surface'], d['border'], 0.35)])
    d.setdefault('backdrop', [lighten(d['bg'], 0.06) if not dark else lighten(d['bg'], 0.05),
                              darken(d['bg'], 0.06) if not dark else darken(d['bg'], 0.35)])
    d.setdefault('group_border', d['border'] if not dark else mix(d['border'], d['fg'], 0.1))
    d.setdefault('check_on', 'light' if contrast('#ffffff', d['accent']) >= contrast('#202020', d['accent']) else 'dark')
    d.setdefault('arrow', 'light' if dark else 'dark')

    b = d['button']
    if b == 'flat' and 'btn_stops' not in d:
        d['btn_stops'] = [d['btn']]
    if b == 'flat':
        d.setdefault('btn_hover_stops', [mix(d['btn'], d['accent'], 0.12 if not dark else 0.18)])
        d.setdefault('btn_pressed_stops', [mix(d['btn'], d['accent'], 0.25 if not dark else 0.32)])
    elif b == 'raised' and 'btn_stops' not in d:
        d['btn_stops'] = [lighten(d['btn'], 0.12), darken(d['btn'], 0.06)]
    elif b in ('outline', 'tinted'):
        base = d['bg']
        d.setdefault('btn_stops', [mix(base, d['accent'], 0.12) if b == 'tinted' else base])
        d.setdefault('btn_border', d['accent'] if b == 'outline' else mix(base, d['accent'], 0.12))
        d.setdefault('btn_hover_stops', [mix(base, d['accent'], 0.2 if b == 'tinted' else 0.14)])
        d.setdefault('btn_pressed_stops', [d['accent']])
        d.setdefault('btn_pressed_fg', d['accent_fg'])
    elif b == 'radiant':
        d.setdefault('btn_stops', ['#ffffff', '#fff3e8'])
    st = d['btn_stops']
    if b in ('raised', 'glossy', 'crystal', 'radiant'):
        d.setdefault('btn_hover_stops', [(p, mix(c, d['accent'], 0.10) if not dark else lighten(c, 0.08))
                                         for p, c in _pairs(st)])
        d.setdefault('btn_pressed_stops', [(p, darken(c, 0.12) if not dark else darken(c, 0.25))
                                           for p, c in _pairs_rev(st)])
    d.setdefault('btn_pressed_fg', d['btn_fg'])
    d.setdefault('btn_border', darken(avg(st), 0.3))
    d.setdefault('default_stops', [d['accent']] if b in ('flat', 'outline', 'tinted') else
                 [lighten(d['accent'], 0.12), darken(d['accent'], 0.08)])
    d.setdefault('default_fg', d['accent_fg'])
    d.setdefault('btn_disabled', mix(avg(st), d['bg'], 0.5) if b not in ('outline',) else d['bg'])
    d.setdefault('btn_disabled_fg', mix(d['btn_fg'], d['btn_disabled'], 0.55))
    d.setdefault('tab_stops', [mix(d['bg'], d['border'], 0.25), mix(d['bg'], d['border'], 0.45)]
                 if not dark else [lighten(d['bg'], 0.06), d['bg']])
    d.setdefault('seg_stops', d['btn_stops'])
    d.setdefault('seg_fg', d['btn_fg'])
    d.setdefault('seg_track', None)
    d.setdefault('seg_sel', [d['accent']])
    d.setdefault('seg_sel_fg', d['accent_fg'])
    d.setdefault('pill_sel', [d['accent']])
    d.setdefault('pill_sel_fg', d['accent_fg'])
    d.setdefault('block_sel', [d['accent']])
    d.setdefault('block_sel_fg', d['accent_fg'])
    d.setdefault('toolbar_stops', [d.get('toolbar_bg', d['bg'])])
    d['accent_text'] = accent_text(d)
    d['cloud_bg'] = cloud_ground(d)
    # The keyboard focus ring of a push button: the accent, unless the button's own face is
    # too close to it; then the button's text colour.
    face = avg(d['btn_stops'])
    d.setdefault('focus_ring', d['accent'] if contrast(d['accent'], face) >= 2.0 else d['btn_fg'])
    return d


def accent_text(s):
    """The accent as a text colour: pushed away from the grounds it is written on until legible."""
    grounds = [s['bg'], s['surface'], s['panel_bg'], s['status_bg']]
    c = s['accent']
    toward = '#ffffff' if s['dark'] else '#000000'
    t = 0.0
    while min(contrast(c, g) for g in grounds) < 4.5 and t < 1.0:
        t += 0.05
        c = mix(s['accent'], toward, t)
    return c


def cloud_ground(s):
    """Ground of the cloud lists. Their text is white until a style row is clicked and the row's
    colour after, so a ground that keeps both legible is taken when the style's tints offer one;
    otherwise the row's colour wins (cloud_bg of the table)."""
    row = '#' + CLOUD_TEXT[STYLES.index(s)][2:]
    tints = [s['accent'], s['base'], s['bg'], s['border']]
    for tint in tints:  # the accent's own shades first
        best = None
        for i in range(201):
            for end in ('#000000', '#ffffff'):
                c = mix(tint, end, i / 200)
                if min(contrast(c, '#ffffff'), contrast(c, row)) >= 4.55:
                    # the closest to the list ground the style would use anyway
                    dist = abs(lum(c) - lum(s['base']))
                    if best is None or dist < best[0]:
                        best = (dist, c)
        if best:
            return best[1]
    return s['cloud_bg']


def _pairs(stops):
    if isinstance(stops[0], tuple):
        return stops
    n = max(1, len(stops) - 1)
    return [(i / n, c) for i, c in enumerate(stops)]


def _pairs_rev(stops):
    p = _pairs(stops)
    cols = [c for _, c in p]
    return [(pos, c) for (pos, _), c in zip(p, reversed(cols))]


def bg(stops):
    """Background value for a list of stops: a plain colour when there is one."""
    if len(stops) == 1:
        c = stops[0][1] if isinstance(stops[0], tuple) else stops[0]
        return c
    return grad(stops)


def check(s):
    need(s, 'window text', s['fg'], s['bg'])
    need(s, 'pane text', s['fg'], s['surface'])
    need(s, 'input text', s['text'], s['base'])
    need(s, 'secondary text', s['fg2'], s['bg'])
    need(s, 'accent text', s['accent_fg'], s['accent'])
    need(s, 'selection text', s['sel_fg'], s['sel'])
    need(s, 'tooltip', s['tip_fg'], s['tip_bg'])
    need(s, 'menu', s['fg'], s['menu_bg'])
    need(s, 'status', s['status_fg'], s['status_bg'])
    need(s, 'tile caption', s['caption'], s['tile'])
    need(s, 'badge', s['badge_fg'], s['badge'], 3.0)
    need(s, 'button (average)', s['btn_fg'], avg(s['btn_stops']))
    need(s, 'button (lightest)', s['btn_fg'], lightest(s['btn_stops']), 3.0)
    need(s, 'button (darkest)', s['btn_fg'], darkest(s['btn_stops']), 3.0)
    need(s, 'default button', s['default_fg'], avg(s['default_stops']))
    need(s, 'default button (edge)', s['default_fg'], lightest(s['default_stops']) if lum(s['default_fg']) > 0.5 else darkest(s['default_stops']), 3.0)
    need(s, 'header', s['header_fg'], avg(s['header_stops']))
    need(s, 'toolbar', s['toolbar_fg'], avg(s['toolbar_stops']))
    need(s, 'menubar', s['fg'], s['menubar_bg'])
    need(s, 'disabled text', s['muted'], s['bg'], 2.0)
    cloud = '#' + CLOUD_TEXT[STYLES.index(s)][2:]
    need(s, 'cloud list text', cloud, s['cloud_bg'], 4.5)
    t = s['tabs']
    if t == 'classic':
        need(s, 'tab text', s['fg2'], avg(s['tab_stops']))
    elif t == 'segmented':
        need(s, 'segment text', s['seg_fg'], avg(s['seg_stops']) if not s['seg_track'] else s['seg_track'])
        need(s, 'selected segment', s['seg_sel_fg'], avg(s['seg_sel']))
    elif t == 'pill':
        need(s, 'selected pill', s['pill_sel_fg'], avg(s['pill_sel']))
        need(s, 'selected pill edge', s['pill_sel_fg'], lightest(s['pill_sel']) if lum(s['pill_sel_fg']) > 0.5 else darkest(s['pill_sel']), 3.0)
    elif t == 'block':
        need(s, 'selected block', s['block_sel_fg'], avg(s['block_sel']))
        need(s, 'block tab', s['fg2'], mix(s['bg'], s['surface'], 0.5))
    elif t == 'underline':
        need(s, 'selected underline text', s['accent_text'], s['bg'])
    if s['button'] in ('outline', 'tinted'):
        need(s, 'outline text', s['btn_fg'], avg(s['btn_stops']))
        need(s, 'outline pressed', s['btn_pressed_fg'], avg(s['btn_pressed_stops']))


# ---------------------------------------------------------------- sheet sections


def icon(kind, tone):
    return 'url(:/styles/icons/%s-%s.svg)' % (kind, tone)


def font_rule(s, size=None, weight=None):
    out = []
    out.append('font-size: %dpx;' % (size or s['size']))
    if weight or s['weight'] != 400:
        out.append('font-weight: %d;' % (weight or s['weight']))
    return ' '.join(out)


def corner_radii(shape, r):
    big = max(r, 6)
    if shape == 'round':
        return 'border-radius: %dpx;' % min(max(r, 5), 9)
    if shape == 'diagonal':
        return ('border-top-left-radius: %dpx; border-bottom-right-radius: %dpx; '
                'border-top-right-radius: 1px; border-bottom-left-radius: 1px;' % (big, big))
    if shape == 'leaf':
        return ('border-top-left-radius: 10px; border-bottom-right-radius: 10px; '
                'border-top-right-radius: 2px; border-bottom-left-radius: 2px;')
    if shape == 'top':
        return ('border-top-left-radius: %dpx; border-top-right-radius: %dpx; '
                'border-bottom-left-radius: 0px; border-bottom-right-radius: 0px;' % (big, big))
    return 'border-radius: 0px;'


def sec_header(s):
    return ('/* Vantrel style "%s"\n'
            '   bg: %s; fg: %s; base: %s; text: %s; accent: %s; dark: %s;\n'
            '   Generated by tools/make_styles.py. */\n'
            % (s['name'], s['bg'], s['fg'], s['base'], s['text'], s['accent'], 'yes' if s['dark'] else 'no'))


def sec_base(s):
    fam = ('\n    font-family: "%s";' % s['font']) if s['font'] else ''
    pattern = ''
    if s.get('pattern') == 'pinstripe':
        pattern = '\n    background-image: url(:/styles/icons/pinstripe.svg);'
    return f"""
/* ---- windows and plain widgets ---- */
QWidget {{
    color: {s['fg']};{fam}
    selection-background-color: {s['sel']};
    selection-color: {s['sel_fg']};
}}
QMainWindow, QDialog {{
    background-color: {s['bg']};{pattern}
}}
QWidget:disabled {{
    color: {s['muted']};
}}
QMainWindow::separator {{
    background: {s['border']};
    width: 1px;
    height: 1px;
}}
QScrollArea, QScrollArea > QWidget > QWidget, QStackedWidget {{
    background: transparent;
}}
QFrame[frameShape="4"], QFrame[frameShape="5"] {{
    color: {s['border']};
}}
QAbstractScrollArea::corner {{
    background: {s['bg']};
    border: none;
}}
"""


def sec_labels(s):
    return f"""
/* ---- labels ---- */
QLabel {{
    background: transparent;
    color: {s['fg']};
}}
QLabel:disabled {{
    color: {s['muted']};
}}
QLabel[styleLookup="labelstyle"] {{
    color: {s['accent_text']};
    font-weight: 700;
    padding: 1px 2px;
}}
"""


def sec_tabs(s):
    t = s['tabs']
    r = s['tab_radius']
    f = font_rule(s)
    common_pane = f"""
QTabWidget::pane {{
    background: {s['surface']};
    border: 1px solid {s['border']};
    border-radius: {min(r, 6)}px;
}}
QTabWidget::tab-bar {{
    alignment: left;
}}
QTabBar {{
    background: transparent;
    qproperty-drawBase: 0;
}}
QTabBar::tab:disabled {{
    color: {s['muted']};
}}
QTabBar::tab:selected:focus {{
    background: {rgba(s['accent'], 0.22)};
}}
QTabBar::scroller {{
    width: 22px;
}}
QTabBar QToolButton {{
    background: {s['surface']};
    border: 1px solid {s['border']};
}}
"""
    if t == 'classic':
        body = f"""
QTabBar::tab {{
    background: {bg(s['tab_stops'])};
    color: {s['fg2']};
    border: 1px solid {s['border']};
    padding: 4px 14px;
    min-width: 48px;
    {f}
}}
QTabBar::tab:top {{
    border-bottom: none;
    border-top-left-radius: {r}px;
    border-top-right-radius: {r}px;
    margin: 3px 1px 0px 0px;
}}
QTabBar::tab:bottom {{
    border-top: none;
    border-bottom-left-radius: {r}px;
    border-bottom-right-radius: {r}px;
    margin: 0px 1px 3px 0px;
}}
QTabBar::tab:selected {{
    background: {s['surface']};
    color: {s['fg']};
}}
QTabBar::tab:top:selected {{
    margin-top: 0px;
    border-top: 2px solid {s['accent']};
}}
QTabBar::tab:bottom:selected {{
    margin-bottom: 0px;
    border-bottom: 2px solid {s['accent']};
}}
QTabBar::tab:hover:!selected {{
    background: {s['hover']};
    color: {s['fg']};
}}
"""
    elif t == 'underline':
        sel = s['accent_text']
        body = f"""
QTabBar::tab {{
    background: transparent;
    color: {s['fg2']};
    border: none;
    padding: 4px 16px;
    min-width: 40px;
    {f}
}}
QTabBar::tab:top {{
    border-bottom: 3px solid transparent;
}}
QTabBar::tab:bottom {{
    border-top: 3px solid transparent;
}}
QTabBar::tab:selected {{
    color: {sel};
}}
QTabBar::tab:top:selected {{
    border-bottom-color: {s['accent']};
}}
QTabBar::tab:bottom:selected {{
    border-top-color: {s['accent']};
}}
QTabBar::tab:hover:!selected {{
    color: {s['fg']};
    background: {rgba(s['accent'], 0.10)};
}}
"""
        common_pane = common_pane.replace(f"border: 1px solid {s['border']};\n    border-radius: {min(r, 6)}px;",
                                          f"border: 1px solid {s['border']};\n    border-radius: 0px;", 1)
    elif t == 'segmented':
        track = s['seg_track']
        tab_bg = bg(s['seg_stops']) if not track else track
        border = s['btn_border'] if not track else track
        rr = 6 if not track else 7
        body = f"""
QTabWidget::tab-bar {{
    alignment: center;
}}
QTabBar::tab {{
    background: {tab_bg};
    color: {s['seg_fg']};
    border: 1px solid {border};
    border-left: none;
    padding: 3px 14px;
    min-width: 44px;
    {f}
}}
QTabBar::tab:top {{
    margin-top: 4px;
    margin-bottom: 4px;
}}
QTabBar::tab:bottom {{
    margin-top: 4px;
    margin-bottom: 4px;
}}
QTabBar::tab:first {{
    border-left: 1px solid {border};
    border-top-left-radius: {rr}px;
    border-bottom-left-radius: {rr}px;
}}
QTabBar::tab:last {{
    border-top-right-radius: {rr}px;
    border-bottom-right-radius: {rr}px;
}}
QTabBar::tab:only-one {{
    border-left: 1px solid {border};
    border-radius: {rr}px;
}}
QTabBar::tab:selected {{
    background: {bg(s['seg_sel'])};
    color: {s['seg_sel_fg']};
    {'border: 2px solid ' + track + '; border-radius: 6px;' if track else ''}
}}
QTabBar::tab:hover:!selected {{
    background: {bg(s['btn_hover_stops']) if not track else mix(track, s['fg'], 0.08)};
}}
"""
        common_pane = common_pane.replace('border-radius: %dpx;' % min(r, 6), 'border-radius: 6px;', 1)
    elif t == 'pill':
        body = f"""
QTabBar::tab {{
    background: transparent;
    color: {s['fg2']};
    border: 1px solid transparent;
    border-radius: 9px;
    padding: 3px 14px;
    margin: 3px 2px;
    min-width: 40px;
    {f}
}}
QTabBar::tab:selected {{
    background: {bg([(c if not isinstance(c, tuple) else c) for c in s['pill_sel']]) if len(s['pill_sel']) == 1 else grad(s['pill_sel'], vertical=False)};
    color: {s['pill_sel_fg']};
}}
QTabBar::tab:hover:!selected {{
    background: {rgba(s['accent'], 0.14)};
    border-color: {rgba(s['accent'], 0.45)};
    color: {s['fg']};
}}
"""
    else:  # block
        body = f"""
QTabBar::tab {{
    background: {mix(s['bg'], s['surface'], 0.5)};
    color: {s['fg2']};
    border: none;
    padding: 5px 16px;
    margin-right: 1px;
    min-width: 40px;
    {f}
}}
QTabBar::tab:selected {{
    background: {bg(s['block_sel'])};
    color: {s['block_sel_fg']};
}}
QTabBar::tab:hover:!selected {{
    background: {mix(s['surface'], s['accent'], 0.25)};
    color: {s['fg']};
}}
"""
        common_pane = common_pane.replace('border-radius: %dpx;' % min(r, 6), 'border-radius: 0px;', 1)
    return '\n/* ---- tab controls (the main one has its tabs at the bottom) ---- */' + common_pane + body


def sec_buttons(s):
    b = s['button']
    r = min(s['radius'], 10)  # buttons are 22 high in the forms; more would draw square corners
    f = font_rule(s)
    bw = 2 if b == 'outline' else 1
    extra = ''
    if b == 'radiant':
        hover = f"qradialgradient(cx:0.5, cy:1, radius:1.1, fx:0.5, fy:1, stop:0 {rgba('#ffb36b', 0.85)}, stop:0.6 {rgba('#ffe2c4', 0.9)}, stop:1 #ffffff)"
        pressed = f"qradialgradient(cx:0.5, cy:0.5, radius:0.9, fx:0.5, fy:0.5, stop:0 #ffc48f, stop:1 #ffd9b5)"
    else:
        hover = bg(s['btn_hover_stops'])
        pressed = bg(s['btn_pressed_stops'])
    if b == 'outline':
        extra = f"""
QPushButton:hover {{
    color: {s['fg']};
}}"""
    return f"""
/* ---- buttons ---- */
QPushButton {{
    background: {bg(s['btn_stops'])};
    color: {s['btn_fg']};
    border: {bw}px solid {s['btn_border']};
    border-radius: {r}px;
    padding: {s['padding']};
    {f}
}}
QPushButton:hover {{
    background: {hover};
    border-color: {s['accent'] if b != 'tinted' else s['btn_border']};
}}{extra}
QPushButton:pressed, QPushButton:checked {{
    background: {pressed};
    color: {s['btn_pressed_fg']};
}}
QPushButton:default {{
    background: {bg(s['default_stops'])};
    color: {s['default_fg']};
    border-color: {darken(avg(s['default_stops']), 0.25)};
}}
QPushButton:default:hover {{
    background: {bg([(p, lighten(c, 0.1)) for p, c in _pairs(s['default_stops'])])};
}}
QPushButton:default:pressed {{
    background: {bg([(p, darken(c, 0.15)) for p, c in _pairs_rev(s['default_stops'])])};
}}
QPushButton:focus {{
    border: 2px solid {s['focus_ring']};
}}
QPushButton:flat {{
    background: transparent;
    border-color: transparent;
}}
QPushButton:disabled {{
    background: {s['btn_disabled']};
    color: {s['btn_disabled_fg']};
    border-color: {mix(s['btn_border'], s['bg'], 0.5)};
}}
QPushButton::menu-indicator {{
    subcontrol-origin: padding;
    subcontrol-position: center right;
    right: 4px;
}}
QToolButton {{
    background: transparent;
    color: {s['fg']};
    border: 1px solid transparent;
    border-radius: {min(r, 6)}px;
    padding: 3px;
}}
QToolButton:hover {{
    background: {rgba(s['accent'], 0.16)};
    border-color: {rgba(s['accent'], 0.5)};
}}
QToolButton:pressed, QToolButton:checked {{
    background: {rgba(s['accent'], 0.32)};
}}
QToolButton:focus {{
    background: {rgba(s['accent'], 0.12)};
    border: 1px solid {s['accent']};
}}
QDialogButtonBox QPushButton {{
    min-width: 64px;
}}
"""


def sec_lookups(s):
    f = font_rule(s, weight=s['weight'])
    panel = s['panel_bg']
    pp = [lighten(s['surface'], 0.35 if not s['dark'] else 0.08), mix(s['surface'], s['border'], 0.3 if not s['dark'] else 0.0)]
    glow = CORAL
    circle_fg = s['fg']
    # The named looks set their own borders, which would hide the focus ring of plain buttons;
    # the round pad buttons stand on the panel, so their ring must show against it.
    circle_focus = s['accent'] if contrast(s['accent'], panel) >= 2.0 else s['fg']
    return f"""
/* ---- named looks (styleLookup) ---- */
QWidget[styleLookup="panelstyle"] {{
    background-color: {panel};
    border: 1px solid {s['panel_border']};
    border-radius: {min(s['radius'], 8)}px;
}}
QWidget[styleLookup="pushpanel"] {{
    background: {grad(pp)};
    border: 1px solid {s['btn_border']};
    border-bottom-color: {darken(s['btn_border'], 0.2)};
    border-radius: {min(s['radius'], 8)}px;
}}
QWidget[styleLookup="backgroundstyle"] {{
    background: {grad(s['backdrop'])};
    border: none;
}}
QPushButton[styleLookup="cornerbuttonstyle"], QToolButton[styleLookup="cornerbuttonstyle"] {{
    background: {bg(s['btn_stops'])};
    color: {s['btn_fg']};
    border: 1px solid {s['btn_border']};
    {corner_radii(s['corner'], s['radius'])}
    padding: 2px 8px;
    {f}
}}
QPushButton[styleLookup="cornerbuttonstyle"]:hover, QToolButton[styleLookup="cornerbuttonstyle"]:hover {{
    background: {bg(s['btn_hover_stops'])};
    border-color: {s['accent']};
}}
QPushButton[styleLookup="cornerbuttonstyle"]:pressed, QToolButton[styleLookup="cornerbuttonstyle"]:pressed {{
    background: {bg(s['btn_pressed_stops'])};
    color: {s['btn_pressed_fg']};
}}
QPushButton[styleLookup="cornerbuttonstyle"]:focus, QToolButton[styleLookup="cornerbuttonstyle"]:focus {{
    border: 2px solid {s['focus_ring']};
}}
QPushButton[styleLookup="cornerbuttonstyle"]:disabled, QToolButton[styleLookup="cornerbuttonstyle"]:disabled {{
    background: {s['btn_disabled']};
    color: {s['btn_disabled_fg']};
    border-color: {mix(s['btn_border'], s['bg'], 0.5)};
}}
QPushButton[styleLookup="transparentcirclebuttonstyle"], QToolButton[styleLookup="transparentcirclebuttonstyle"] {{
    background: transparent;
    color: {circle_fg};
    border: 1px solid {rgba(s['fg'], 0.35)};
    border-radius: 15px;
    min-width: 30px;
    max-width: 30px;
    min-height: 30px;
    max-height: 30px;
    padding: 0px;
    font-size: 14px;
    font-weight: 700;
}}
QPushButton[styleLookup="transparentcirclebuttonstyle"]:hover, QToolButton[styleLookup="transparentcirclebuttonstyle"]:hover {{
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 {rgba(glow, 0.75)}, stop:0.55 {rgba(glow, 0.35)}, stop:1 {rgba(glow, 0.0)});
    border: 1px solid {glow};
}}
QPushButton[styleLookup="transparentcirclebuttonstyle"]:pressed, QToolButton[styleLookup="transparentcirclebuttonstyle"]:pressed {{
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 {rgba(glow, 0.95)}, stop:0.7 {rgba(glow, 0.55)}, stop:1 {rgba(glow, 0.1)});
    border: 2px solid {glow};
}}
QPushButton[styleLookup="transparentcirclebuttonstyle"]:focus, QToolButton[styleLookup="transparentcirclebuttonstyle"]:focus {{
    background: {rgba(circle_focus, 0.18)};
    border: 2px solid {circle_focus};
}}
QPushButton[styleLookup="transparentcirclebuttonstyle"]:disabled, QToolButton[styleLookup="transparentcirclebuttonstyle"]:disabled {{
    border-color: {rgba(s['fg'], 0.15)};
}}
QToolButton[styleLookup="transparentcirclebuttonstyle"]::up-arrow {{ image: {icon('up', s['arrow'])}; width: 16px; height: 16px; }}
QToolButton[styleLookup="transparentcirclebuttonstyle"]::down-arrow {{ image: {icon('down', s['arrow'])}; width: 16px; height: 16px; }}
QToolButton[styleLookup="transparentcirclebuttonstyle"]::left-arrow {{ image: {icon('left', s['arrow'])}; width: 16px; height: 16px; }}
QToolButton[styleLookup="transparentcirclebuttonstyle"]::right-arrow {{ image: {icon('right', s['arrow'])}; width: 16px; height: 16px; }}
"""


def sec_toolbar(s):
    return f"""
/* ---- tool bars ---- */
QToolBar {{
    background: {bg(s['toolbar_stops'])};
    border: none;
    border-bottom: 1px solid {s['border']};
    padding: 2px 4px;
    spacing: 4px;
}}
QToolBar QLabel, QToolBar QToolButton {{
    color: {s['toolbar_fg']};
}}
QToolBar::separator {{
    background: {s['border']};
    width: 1px;
    height: 1px;
    margin: 4px 3px;
}}
QToolBar::handle {{
    width: 6px;
    height: 6px;
}}
"""


def sec_inputs(s):
    ir = s['input_radius']
    ib = s['input_border']
    focus = s['accent']
    ro = mix(s['base'], s['bg'], 0.5)
    dis = mix(s['base'], s['bg'], 0.7)
    a = s['arrow']
    btn_bg = mix(s['base'], s['border'], 0.25)
    return f"""
/* ---- text fields ---- */
QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox {{
    background-color: {s['base']};
    color: {s['text']};
    border: 1px solid {ib};
    border-radius: {ir}px;
}}
QLineEdit {{
    padding: 2px 5px;
}}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {{
    border-color: {focus};
}}
QLineEdit:read-only {{
    background-color: {ro};
}}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {{
    background-color: {dis};
    color: {s['muted']};
    border-color: {mix(ib, s['bg'], 0.5)};
}}
QTextEdit, QPlainTextEdit {{
    padding: 2px;
}}

/* ---- spin boxes ---- */
QAbstractSpinBox {{
    padding: 2px 20px 2px 5px;
}}
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {{
    subcontrol-origin: border;
    width: 17px;
    background: {btn_bg};
    border-left: 1px solid {ib};
}}
QAbstractSpinBox::up-button {{
    subcontrol-position: top right;
    border-top-right-radius: {ir}px;
    border-bottom: 1px solid {mix(ib, s['base'], 0.4)};
}}
QAbstractSpinBox::down-button {{
    subcontrol-position: bottom right;
    border-bottom-right-radius: {ir}px;
}}
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover {{
    background: {mix(btn_bg, s['accent'], 0.25)};
}}
QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed {{
    background: {mix(btn_bg, s['accent'], 0.5)};
}}
QAbstractSpinBox::up-arrow {{
    image: {icon('up', a)};
    width: 7px;
    height: 7px;
}}
QAbstractSpinBox::down-arrow {{
    image: {icon('down', a)};
    width: 7px;
    height: 7px;
}}
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off {{
    image: {icon('up', 'grey')};
}}
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off {{
    image: {icon('down', 'grey')};
}}

/* ---- combo boxes ---- */
QComboBox {{
    background-color: {s['base']};
    color: {s['text']};
    border: 1px solid {ib};
    border-radius: {ir}px;
    padding: 2px 22px 2px 6px;
    combobox-popup: 0;
}}
QComboBox:!editable:hover {{
    border-color: {s['accent']};
}}
QComboBox::drop-down {{
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 18px;
    border-left: 1px solid {mix(ib, s['base'], 0.3)};
    border-top-right-radius: {ir}px;
    border-bottom-right-radius: {ir}px;
    background: {btn_bg};
}}
QComboBox::down-arrow {{
    image: {icon('down', a)};
    width: 8px;
    height: 8px;
}}
QComboBox::down-arrow:disabled {{
    image: {icon('down', 'grey')};
}}
QComboBox QAbstractItemView {{
    background-color: {s['base']};
    color: {s['text']};
    border: 1px solid {s['accent']};
    selection-background-color: {s['sel']};
    selection-color: {s['sel_fg']};
    outline: 0px;
    padding: 1px;
}}
QComboBox QAbstractItemView::item {{
    min-height: 20px;
    padding: 0px 4px;
}}
"""


def sec_views(s):
    hf = font_rule(s, size=s['size'] - 1, weight=600 if s['weight'] < 600 else s['weight'])
    cloud = ', '.join('#' + n for n in CLOUD_LISTS)
    cloud_empty = ', '.join('#' + n + '[empty="true"]' for n in CLOUD_LISTS)
    return f"""
/* ---- lists, trees and tables ---- */
QAbstractItemView {{
    background-color: {s['base']};
    color: {s['text']};
    alternate-background-color: {s['alt_base']};
    border: 1px solid {s['input_border']};
    border-radius: {min(s['input_radius'], 4)}px;
    outline: 0px;
}}
QAbstractItemView::item {{
    padding: 2px 4px;
}}
QAbstractItemView::item:hover {{
    background-color: {rgba(s['accent'], 0.13)};
}}
QAbstractItemView::item:selected {{
    background-color: {s['sel']};
    color: {s['sel_fg']};
}}
QAbstractItemView::item:selected:!active {{
    background-color: {s['sel_inactive']};
    color: {s['text']};
}}
QAbstractItemView:focus {{
    border-color: {s['accent']};
}}
QAbstractItemView:disabled {{
    background-color: {mix(s['base'], s['bg'], 0.7)};
    color: {s['muted']};
}}
QTreeView::branch:selected {{
    background-color: {s['sel']};
}}
QTreeView::branch:selected:!active {{
    background-color: {s['sel_inactive']};
}}
QTableView {{
    gridline-color: {mix(s['input_border'], s['base'], 0.4)};
}}
QTableView QTableCornerButton::section {{
    background: {s['surface']};
    border: 1px solid {s['border']};
}}
QHeaderView {{
    background: transparent;
    border: none;
}}
QHeaderView::section {{
    background: {bg(s['header_stops'])};
    color: {s['header_fg']};
    border: none;
    border-right: 1px solid {s['border']};
    border-bottom: 1px solid {s['border']};
    padding: 3px 6px;
    {hf}
}}
QHeaderView::section:hover {{
    background: {mix(avg(s['header_stops']), s['accent'], 0.15)};
}}
QHeaderView::section:checked {{
    background: {mix(avg(s['header_stops']), s['accent'], 0.3)};
}}

/* the cloud lists carry their own text colour; their ground is chosen to keep it legible */
{cloud} {{
    background-color: {s['cloud_bg']};
    alternate-background-color: {s['cloud_bg']};
}}
/* without rows they look like any empty list */
{cloud_empty} {{
    background-color: {s['base']};
    alternate-background-color: {s['base']};
}}
"""


def sec_checks(s):
    cr = min(s['check_radius'], 4)  # more would round a 14 px check box into a circle
    ib = mix(s['input_border'], s['fg'], 0.25)
    tone = s['check_on']
    dot = '#ffffff' if tone == 'light' else '#202020'
    return f"""
/* ---- check boxes and radio buttons ---- */
QCheckBox, QRadioButton {{
    background: transparent;
    color: {s['fg']};
    spacing: 6px;
}}
QCheckBox::indicator, QRadioButton::indicator {{
    width: 14px;
    height: 14px;
    background-color: {s['base']};
    border: 1px solid {ib};
}}
QCheckBox::indicator {{
    border-radius: {cr}px;
}}
QRadioButton::indicator {{
    border-radius: 8px;
}}
QCheckBox::indicator:hover, QRadioButton::indicator:hover {{
    border-color: {s['accent']};
}}
QCheckBox:focus, QRadioButton:focus {{
    background: {rgba(s['accent'], 0.14)};
    border-radius: 3px;
}}
QCheckBox::indicator:focus, QRadioButton::indicator:focus {{
    border-color: {s['accent']};
}}
QCheckBox::indicator:checked {{
    background-color: {s['accent']};
    border-color: {darken(s['accent'], 0.15)};
    image: {icon('check', tone)};
}}
QCheckBox::indicator:indeterminate {{
    background-color: {mix(s['base'], s['accent'], 0.5)};
    border-color: {s['accent']};
    image: {icon('dash', tone)};
}}
QRadioButton::indicator:checked {{
    background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 {dot}, stop:0.34 {dot}, stop:0.42 {s['accent']}, stop:1 {s['accent']});
    border-color: {darken(s['accent'], 0.15)};
}}
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled {{
    background-color: {mix(s['base'], s['bg'], 0.6)};
    border-color: {mix(ib, s['bg'], 0.5)};
}}
QCheckBox::indicator:checked:disabled {{
    background-color: {mix(s['accent'], s['bg'], 0.55)};
}}
QRadioButton::indicator:checked:disabled {{
    background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 {s['muted']}, stop:0.34 {s['muted']}, stop:0.42 {mix(s['base'], s['bg'], 0.6)}, stop:1 {mix(s['base'], s['bg'], 0.6)});
}}
"""


def sec_group(s):
    g = s['group']
    gf = font_rule(s, weight=600 if s['weight'] < 600 else s['weight'])
    if g == 'box':
        return f"""
/* ---- group boxes ---- */
QGroupBox {{
    background: {rgba(s['surface'], 0.55) if not s['dark'] else rgba(lighten(s['surface'], 0.03), 0.7)};
    border: 1px solid {s['group_border']};
    border-radius: {min(s['radius'], 8)}px;
    margin-top: 10px;
    padding: 8px 6px 6px 6px;
    {gf}
}}
QGroupBox::title {{
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 10px;
    padding: 0px 4px;
    color: {s['fg']};
    background: transparent;
}}
QGroupBox::indicator {{
    width: 13px;
    height: 13px;
}}
"""
    return f"""
/* ---- group boxes ---- */
QGroupBox {{
    background: transparent;
    border: none;
    border-top: 2px solid {s['accent']};
    margin-top: 12px;
    padding: 10px 2px 2px 2px;
    {gf}
}}
QGroupBox::title {{
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 0px;
    padding: 0px 6px 0px 0px;
    color: {s['accent_text']};
    background: transparent;
}}
"""


def sec_slider(s):
    v = s['slider']
    g = s['groove']
    hs = s['handle_size']
    fill = s['fill_stops']
    track = s['track']
    hb = s['handle_stops']
    hborder = mix(s['border'], s['fg'], 0.3 if not s['dark'] else 0.05)
    fill_h = fill[0] if len(fill) == 1 else grad(fill, vertical=False)
    fill_v = fill[0] if len(fill) == 1 else grad(list(reversed(fill)), vertical=True)
    handle = bg(hb)
    if v == 'round' or v == 'dot':
        m = (hs - g + 1) // 2
        total = g + 2 * m           # handle height; the width is made the same
        w = total - 2               # less the 1px border on each side
        rr = total // 2
        if v == 'dot':
            handle = (f"qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 {s['accent']}, "
                      f"stop:0.45 {s['accent']}, stop:0.55 {s['base']}, stop:1 {s['base']})")
        hh = f"width: {w}px; height: {w}px; margin: -{m}px 0px; border-radius: {rr}px;"
        hv = f"width: {w}px; height: {w}px; margin: 0px -{m}px; border-radius: {rr}px;"
    elif v == 'pill':
        hh = f"width: 20px; margin: -{(13 - g) // 2}px 0px; border-radius: 6px;"
        hv = f"height: 20px; margin: 0px -{(13 - g) // 2}px; border-radius: 6px;"
    elif v == 'square':
        hh = f"width: 10px; margin: -{(12 - g) // 2}px 0px; border-radius: 1px;"
        hv = f"height: 10px; margin: 0px -{(12 - g) // 2}px; border-radius: 1px;"
    else:  # bar
        hh = f"width: 7px; margin: -{(16 - g) // 2}px 0px; border-radius: 2px;"
        hv = f"height: 7px; margin: 0px -{(16 - g) // 2}px; border-radius: 2px;"
    gr = g // 2 if v != 'square' else 0
    return f"""
/* ---- sliders ---- */
QSlider {{
    background: transparent;
}}
QSlider::groove:horizontal {{
    height: {g}px;
    background: {track};
    border-radius: {gr}px;
}}
QSlider::groove:vertical {{
    width: {g}px;
    background: {track};
    border-radius: {gr}px;
}}
QSlider::sub-page:horizontal {{
    background: {fill_h};
    border-radius: {gr}px;
}}
QSlider::add-page:vertical {{
    background: {fill_v};
    border-radius: {gr}px;
}}
QSlider::handle {{
    background: {handle};
    border: 1px solid {hborder};
}}
QSlider::handle:horizontal {{
    {hh}
}}
QSlider::handle:vertical {{
    {hv}
}}
QSlider:focus {{
    background: {rgba(s['accent'], 0.14)};
    border-radius: 3px;
}}
QSlider::handle:hover, QSlider::handle:focus {{
    border-color: {s['accent']};
}}
QSlider::handle:pressed {{
    border: 1px solid {s['accent']};
    background: {bg([(p, mix(c, s['accent'], 0.2)) for p, c in _pairs(hb)]) if v != 'dot' else handle};
}}
QSlider::sub-page:horizontal:disabled, QSlider::add-page:vertical:disabled {{
    background: {mix(track, s['bg'], 0.3)};
}}
QSlider::handle:disabled {{
    background: {mix(s['base'], s['bg'], 0.6)};
    border-color: {mix(hborder, s['bg'], 0.5)};
}}
"""


def sec_scroll(s):
    v = s['scroll']
    tr = s['scroll_track']
    h = s['scroll_handle']
    hv = s['scroll_hover']
    if v == 'thin':
        return f"""
/* ---- scroll bars ---- */
QScrollBar:vertical {{
    background: {tr};
    width: 10px;
    margin: 0px;
    border: none;
}}
QScrollBar:horizontal {{
    background: {tr};
    height: 10px;
    margin: 0px;
    border: none;
}}
QScrollBar::handle {{
    background: {h};
    border-radius: 3px;
}}
QScrollBar::handle:vertical {{
    min-height: 24px;
    margin: 2px;
}}
QScrollBar::handle:horizontal {{
    min-width: 24px;
    margin: 2px;
}}
QScrollBar::handle:hover, QScrollBar::handle:pressed {{
    background: {hv};
}}
QScrollBar::add-line, QScrollBar::sub-line {{
    width: 0px;
    height: 0px;
    border: none;
    background: none;
}}
QScrollBar::add-page, QScrollBar::sub-page {{
    background: none;
}}
"""
    if v == 'capsule':
        hstops = [lighten(h, 0.35), h, darken(h, 0.05)]
        hoverstops = [lighten(hv, 0.35), hv, darken(hv, 0.05)]
        return f"""
/* ---- scroll bars ---- */
QScrollBar:vertical {{
    background: {grad([darken(tr, 0.04), tr], vertical=False)};
    width: 13px;
    margin: 0px;
    border-left: 1px solid {mix(tr, s['border'], 0.5)};
}}
QScrollBar:horizontal {{
    background: {grad([darken(tr, 0.04), tr])};
    height: 13px;
    margin: 0px;
    border-top: 1px solid {mix(tr, s['border'], 0.5)};
}}
QScrollBar::handle {{
    border: 1px solid {darken(h, 0.2)};
    border-radius: 5px;
}}
QScrollBar::handle:vertical {{
    background: {grad(hstops, vertical=False)};
    min-height: 28px;
    margin: 1px 1px;
}}
QScrollBar::handle:horizontal {{
    background: {grad(hstops)};
    min-width: 28px;
    margin: 1px 1px;
}}
QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed {{
    background: {grad(hoverstops, vertical=False)};
}}
QScrollBar::handle:horizontal:hover, QScrollBar::handle:horizontal:pressed {{
    background: {grad(hoverstops)};
}}
QScrollBar::add-line, QScrollBar::sub-line {{
    width: 0px;
    height: 0px;
    border: none;
    background: none;
}}
QScrollBar::add-page, QScrollBar::sub-page {{
    background: none;
}}
"""
    a = s['arrow']
    btn = bg(s['btn_stops']) if s['button'] not in ('outline', 'tinted') else s['surface']
    hstops = s['handle_stops'] if len(s['handle_stops']) > 1 else [lighten(h, 0.2), h]
    hstops_v = [(p, c) for p, c in _pairs(hstops)]
    return f"""
/* ---- scroll bars ---- */
QScrollBar:vertical {{
    background: {tr};
    width: 15px;
    margin: 15px 0px 15px 0px;
    border: 1px solid {mix(tr, s['border'], 0.6)};
}}
QScrollBar:horizontal {{
    background: {tr};
    height: 15px;
    margin: 0px 15px 0px 15px;
    border: 1px solid {mix(tr, s['border'], 0.6)};
}}
QScrollBar::handle {{
    border: 1px solid {s['btn_border']};
    border-radius: 2px;
}}
QScrollBar::handle:vertical {{
    background: {grad(hstops_v, vertical=False)};
    min-height: 22px;
}}
QScrollBar::handle:horizontal {{
    background: {grad(hstops_v)};
    min-width: 22px;
}}
QScrollBar::handle:hover {{
    border-color: {s['accent']};
}}
QScrollBar::add-line, QScrollBar::sub-line {{
    background: {btn};
    border: 1px solid {s['btn_border']};
    subcontrol-origin: margin;
}}
QScrollBar::add-line:vertical {{
    height: 14px;
    subcontrol-position: bottom;
}}
QScrollBar::sub-line:vertical {{
    height: 14px;
    subcontrol-position: top;
}}
QScrollBar::add-line:horizontal {{
    width: 14px;
    subcontrol-position: right;
}}
QScrollBar::sub-line:horizontal {{
    width: 14px;
    subcontrol-position: left;
}}
QScrollBar::add-line:hover, QScrollBar::sub-line:hover {{
    background: {bg(s['btn_hover_stops'])};
}}
QScrollBar::up-arrow {{ image: {icon('up', 'light' if lum(avg(s['btn_stops'])) < 0.3 else 'dark')}; width: 7px; height: 7px; }}
QScrollBar::down-arrow {{ image: {icon('down', 'light' if lum(avg(s['btn_stops'])) < 0.3 else 'dark')}; width: 7px; height: 7px; }}
QScrollBar::left-arrow {{ image: {icon('left', 'light' if lum(avg(s['btn_stops'])) < 0.3 else 'dark')}; width: 7px; height: 7px; }}
QScrollBar::right-arrow {{ image: {icon('right', 'light' if lum(avg(s['btn_stops'])) < 0.3 else 'dark')}; width: 7px; height: 7px; }}
QScrollBar::add-page, QScrollBar::sub-page {{
    background: none;
}}
"""


def sec_splitter_status_menu(s):
    sf = s['status_fg']
    return f"""
/* ---- splitters ---- */
QSplitter::handle {{
    background: {mix(s['bg'], s['border'], 0.6)};
}}
QSplitter::handle:horizontal {{
    width: 4px;
}}
QSplitter::handle:vertical {{
    height: 4px;
}}
QSplitter::handle:hover {{
    background: {s['accent']};
}}

/* ---- status bar ---- */
QStatusBar {{
    background: {s['status_bg']};
    color: {sf};
    border-top: 1px solid {s['border']};
}}
QStatusBar::item {{
    border: none;
}}
QStatusBar QLabel {{
    color: {sf};
    font-size: 13px;
    padding: 0px 1px;
}}

/* ---- menus ---- */
QMenuBar {{
    background: {s['menubar_bg']};
    color: {s['fg']};
    border-bottom: 1px solid {mix(s['menubar_bg'], s['border'], 0.6)};
    {font_rule(s, weight=400)}
}}
QMenuBar::item {{
    background: transparent;
    padding: 3px 10px;
    border-radius: {min(s['radius'], 4)}px;
}}
QMenuBar::item:selected {{
    background: {rgba(s['accent'], 0.18)};
}}
QMenuBar::item:pressed {{
    background: {s['accent']};
    color: {s['accent_fg']};
}}
QMenu {{
    background: {s['menu_bg']};
    color: {s['fg']};
    border: 1px solid {s['border']};
    padding: 4px 0px;
    {font_rule(s, weight=400)}
}}
QMenu::item {{
    background: transparent;
    padding: 4px 24px 4px 22px;
}}
QMenu::item:selected {{
    background: {s['accent']};
    color: {s['accent_fg']};
}}
QMenu::item:disabled {{
    color: {s['muted']};
}}
QMenu::separator {{
    height: 1px;
    background: {s['border']};
    margin: 4px 8px;
}}
QMenu::indicator {{
    width: 12px;
    height: 12px;
    left: 5px;
}}

/* ---- tool tips ---- */
QToolTip {{
    background-color: {s['tip_bg']};
    color: {s['tip_fg']};
    border: 1px solid {s['tip_border']};
    padding: 3px 6px;
}}
"""


def sec_progress(s):
    r = min(s['radius'], 7)
    fill = s['fill_stops']
    chunk = fill[0] if len(fill) == 1 else grad(fill, vertical=False)

    track = mix(s['base'], s['bg'], 0.5)
    chunk = legible_chunk(s, fill)
    # the percentage sits over both the bar and its track, so it takes the text colour
    # and the bar stays pale enough behind it
    return f"""
/* ---- progress bars ---- */
QProgressBar {{
    background: {track};
    color: {s['text']};
    border: 1px solid {s['input_border']};
    border-radius: {r}px;
    text-align: center;
    min-height: 14px;
}}
QProgressBar::chunk {{
    background: {chunk};
    border-radius: {max(0, r - 1)}px;
    margin: 1px;
}}
"""


def legible_chunk(s, fill):
    stops = _pairs(fill)
    toned = []
    for p, c in stops:
        t = 0.0
        while contrast(s['text'], mix(c, s['base'], t)) < 4.5 and t < 1.0:
            t += 0.05
        toned.append((p, mix(c, s['base'], t)))
    if len(toned) == 1:
        c = toned[0][1]
        if s['button'] in ('glossy', 'crystal'):
            return grad([(0, mix(c, s['base'], 0.25)), (0.49, c), (0.5, darken(c, 0.06) if not s['dark'] else c),
                         (1, mix(c, s['base'], 0.15))])
        return c
    return grad(toned, vertical=False)


def sec_tiles(s):
    return f"""
/* ---- tile lists ---- */
TTileList {{
    background-color: {s['bg'] if not s['dark'] else darken(s['bg'], 0.15)};
    color: {s['caption']};
    border: 1px solid {s['input_border']};
    selection-background-color: {s['sel']};
    selection-color: {s['sel_fg']};
    qproperty-accentColor: {s['tile_accent']};
    qproperty-badgeColor: {s['badge']};
    qproperty-badgeTextColor: {s['badge_fg']};
    qproperty-tileColor: {s['tile']};
    qproperty-tileBorderColor: {s['tile_border']};
    qproperty-captionColor: {s['caption']};
}}
TTileList:focus {{
    border-color: {s['accent']};
}}
"""


def sheet(s):
    global FACET
    FACET = bool(s.get('facet'))
    parts = [sec_header(s), sec_base(s), sec_labels(s), sec_tabs(s), sec_buttons(s), sec_toolbar(s),
             sec_inputs(s), sec_views(s), sec_checks(s), sec_group(s), sec_slider(s), sec_scroll(s),
             sec_splitter_status_menu(s), sec_progress(s), sec_tiles(s), sec_lookups(s)]
    text = ''.join(parts)
    # tidy the blank lines a template leaves behind
    lines = [ln.rstrip() for ln in text.split('\n')]
    out = []
    for ln in lines:
        if ln.strip() == '' and out and out[-1].strip() == '':
            continue
        if ln.strip() == '' and out and out[-1].rstrip().endswith('{'):
            continue
        out.append(ln)
    return '\n'.join(out).strip() + '\n'


# ---------------------------------------------------------------- icons

ICON_TONES = {'light': '#f4f4f4', 'dark': '#2a2a2a', 'grey': '#8c8c8c'}


def icons(out):
    shapes = {
        'check': '<path d="M3.2 8.4 L6.6 11.6 L12.8 4.6" fill="none" stroke="{c}" stroke-width="2.2" '
                 'stroke-linecap="round" stroke-linejoin="round"/>',
        'dash': '<path d="M4 8 L12 8" fill="none" stroke="{c}" stroke-width="2.2" stroke-linecap="round"/>',
        'up': '<path d="M2 11 L8 4.5 L14 11 Z" fill="{c}"/>',
        'down': '<path d="M2 5 L8 11.5 L14 5 Z" fill="{c}"/>',
        'left': '<path d="M11 2 L4.5 8 L11 14 Z" fill="{c}"/>',
        'right': '<path d="M5 2 L11.5 8 L5 14 Z" fill="{c}"/>',
    }
    files = []
    for name, body in shapes.items():
        for tone, col in ICON_TONES.items():
            fn = '%s-%s.svg' % (name, tone)
            with open(os.path.join(out, 'icons', fn), 'w') as f:
                f.write('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
                        + body.format(c=col) + '</svg>\n')
            files.append('icons/' + fn)
    # pinstriped ground of the skeuomorphic iOS look
    with open(os.path.join(out, 'icons', 'pinstripe.svg'), 'w') as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8" viewBox="0 0 8 8">'
                '<rect width="8" height="8" fill="#c5ccd4"/><rect x="0" width="4" height="8" fill="#cbd2d9"/></svg>\n')
    files.append('icons/pinstripe.svg')
    return files


def write_all(out):
    """Writes every sheet, icon and styles.qrc into out; returns their names relative to out."""
    os.makedirs(os.path.join(out, 'icons'), exist_ok=True)
    names = []
    for s in STYLES:
        fn = slug(s['name']) + '.qss'
        with open(os.path.join(out, fn), 'w') as f:
            f.write(sheet(s))
        names.append(fn)
    files = icons(out)
    with open(os.path.join(out, 'styles.qrc'), 'w') as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/styles">\n')
        for n in names + files:
            f.write('    <file>%s</file>\n' % n)
        f.write('  </qresource>\n</RCC>\n')
    return names, files


def check_repository():
    """The sheets are kept in the repository; they must be exactly what the table makes."""
    with tempfile.TemporaryDirectory() as tmp:
        names, files = write_all(tmp)
        wanted = names + files + ['styles.qrc']
        differ = [n for n in wanted
                  if not os.path.exists(os.path.join(OUT, n))
                  or not filecmp.cmp(os.path.join(tmp, n), os.path.join(OUT, n), shallow=False)]
    kept = {n for n in os.listdir(OUT) if n.endswith('.qss')}
    kept |= {'icons/' + n for n in os.listdir(os.path.join(OUT, 'icons'))}
    stray = sorted(kept - set(wanted))
    for n in differ:
        print('differs from the generator: %s' % n)
    for n in stray:
        print('not made by the generator: %s' % n)
    if differ or stray:
        print('run python3 forms/styles/tools/make_styles.py and commit the result')
        return 1
    print('%d sheets and %d icons match the generator' % (len(names), len(files)))
    return 0


def main(argv=None):
    # Options are read before anything is written: a mistyped option or --help writes nothing.
    parser = argparse.ArgumentParser(description='Writes the style sheets, their icons and styles.qrc.')
    parser.add_argument('--check', action='store_true',
                        help='compare the kept sheets with what the table makes; write nothing')
    parser.add_argument('--force', action='store_true', help='write the sheets even when a style has problems')
    args = parser.parse_args(argv)
    for s in STYLES:
        finish(s)
        check(s)
    if problems:
        print('\n'.join(problems))
        if not args.force:
            sys.exit(1)
    if args.check:
        sys.exit(check_repository())
    names, files = write_all(OUT)
    print('wrote %d sheets, %d icons' % (len(names), len(files)))


if __name__ == '__main__':
    main()
